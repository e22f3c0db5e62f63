// The status screen: the framed picture of rows 1-18 with its three fields, the
// logo of rows 19-24, and show_text/show_line, through which every text meant
// for both the operator and the caller goes out: to the local screen through
// the ANSI renderer, and the same bytes to the caller through send_to_caller.
//
// The picture is kept as two maps per row, the characters and their colours,
// and turned into ANSI text (a colour sequence wherever the attribute changes)
// when it is drawn, so the local screen and a colour caller get the same string.
#include "tester/callerio/status_screen.h"

#include <array>
#include <cstdint>

#include "common/screen.h"
#include "common/text_helpers.h"
#include "platform/bios_data.h"
#include "platform/codepage437.h"
#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "tester/callerio/renderer.h"
#include "tester/callerio/serial.h"

namespace {

constexpr const char* NormalColourOn = "\x1b[0;30;47m";   // black on light grey
constexpr const char* FailureColourOn = "\x1b[0;31;47m";  // red on light grey
constexpr const char* ColourOff = "\x1b[0;37;40m";        // light grey on black
constexpr uint8_t RendererColourOn = ColourModeHonourSgr | ColourModeDefaultColours | ColourModeBrightenClash;
constexpr uint8_t RendererColourOff = 0;

constexpr const char* Newline = "\r\n";
constexpr int ScreenColumns = 80;
constexpr int FramedRows = 18;   // rows drawn as ANSI text; 18 is blank
constexpr int PictureRows = 17;  // rows given by the maps
constexpr int EchoColumns = 79;  // column 80 is never sent as plain text
constexpr int LogoFirstRow = 19;

constexpr uint8_t TitleHighlight = 0x70;  // black on light grey
constexpr int TitleRow = 2, TitleFirstColumn = 33, TitleLastColumn = 48;
constexpr const char* CallerTitleHighlight = "\x1b[2;33H\x1b[0;30;47m SiftGate v4.50 \x1b[0m\x1b[4H";

// Field positions.
constexpr int FileNameRow = 8;
constexpr const char* FunctionFieldPosition = "\x1b[8;34H";
constexpr const char* StatusFieldPosition = "\x1b[14;9H";

// Code page 437 characters of the pictures.
constexpr char HorizontalLine = '\xC4';
constexpr char LowerTee = '\xC1';  // ┴

// The pictures are written in UTF-8 for the reader; the screen and the caller
// get them in code page 437, converted when the program is built
// (cp437_picture below).

// The character map of rows 1-17. Every row is 80 cells.
constexpr std::array<const char*, PictureRows> ScreenPicture = {
    "                              █┌────────────────┐█                              ",
    "                               │ SiftGate v4.50 │                               ",
    " ┌────────────────────────────█└────────────────┘█────────────────────────────┐ ",
    " │ ┌───────────────────────┐ ┌──────────────────────────────────────────────┐ │ ",
    " │ │ ┌──────────────────┐  │ │ ┌──────────────────────────────────────────┐ │ │ ",
    " │ │ │     FILENAME     │  │ │ │              TEST FUNCTION               │ │ │ ",
    " │ │ └──────────────────┘  │ │ └──────────────────────────────────────────┘ │ │ ",
    " │ │                       │ │                                              │ │ ",
    " │ └───────────────────────┘ └──────────────────────────────────────────────┘ │ ",
    " │ ┌────────────────────────────────────────────────────────────────────────┐ │ ",
    " │ │ ┌────────────────────────────────────────────────────────────────────┐ │ │ ",
    " │ │ │                               STATUS                               │ │ │ ",
    " │ │ └────────────────────────────────────────────────────────────────────┘ │ │ ",
    " │ │                                                                        │ │ ",
    " │ └────────────────────────────────────────────────────────────────────────┘ │ ",
    " └────────────────────────────────────────────────────────────────────────────┘ ",
    "                                                                                ",
};

// The colour of every cell of the same rows (letters below, ColourAttribute).
// White lines on the top and left and black ones on the bottom and right give
// the frames their raised or sunken look; the D cells are the title box's
// shadow. Row 13 (the status box's inner line) has one black cell fewer than
// the screen's original chart, which ran one cell past column 80; it now
// mirrors row 7, the function box's inner line.
constexpr std::array<const char*, PictureRows> ScreenColours = {
    "..............................BMMMMMMMMMMMMMMMMMMB..............................",
    "..............................#M#YYYYYYYY#YYYYY#M#..............................",
    ":WWWWWWWWWWWWWWWWWWWWWWWWWWWWWBMMMMMMMMMMMMMMMMMMBDDKKKKKKKKKKKKKKKKKKKKKKKKKKK:",
    ":W:KKKKKKKKKKKKKKKKKKKKKKKKW:KKKDDDDDDDDDDDDDDDDDDDDKKKKKKKKKKKKKKKKKKKKKKKKW:K:",
    ":W:K:WWWWWWWWWWWWWWWWWWWK::W:K:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWK:W:K:",
    ":W:K:W:::::BBBBBBBB:::::K::W:K:W::::::::::::::BBBB:BBBBBBBB:::::::::::::::K:W:K:",
    ":W:K:WKKKKKKKKKKKKKKKKKKK::W:K:WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:W:K:",
    ":W:K:::::::::::::::::::::::W:K::::::::::::::::::::::::::::::::::::::::::::::W:K:",
    ":W:KWWWWWWWWWWWWWWWWWWWWWWWW:KWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:K:",
    ":W:KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKW:K:",
    ":W:K:WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWK:W:K:",
    ":W:K:W:::::::::::::::::::::::::::::::BBBBBB:::::::::::::::::::::::::::::::K:W:K:",
    ":W:K:WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:W:K:",
    ":W:K::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::W:K:",
    ":W:KWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW:K:",
    ":WKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK:",
    "::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::::",
};

// The logo of rows 19-24 in colour: "SiftGate" in half blocks (one cell holds
// two square pixels), "Sift" in blues and "Gate" in magentas, lighter at the
// top, between two rules. Only columns 1-79 are written, so nothing wraps.
constexpr int LogoRows = 6;
constexpr std::array<const char*, LogoRows> LogoPicture = {
    "  ────────────────────────────────────────────────────────────────────────────  ",
    "                ▄█▀▀█▄ ▀▀  ▄█▀▀  ██   ▄█▀▀█▄         ██                         ",
    "                ▀█▄▄▄  ██ ▀██▀  ▀██▀▀ ██ ▄▄▄  ▀▀▀█▄ ▀██▀▀ ▄█▀▀█▄                ",
    "                ▄▄  ██ ██  ██    ██   ██  ██ ▄█▀▀██  ██   ██▀▀▀▀                ",
    "                 ▀▀▀▀  ▀▀  ▀▀     ▀▀▀  ▀▀▀▀▀  ▀▀▀▀▀   ▀▀▀  ▀▀▀▀                 ",
    "  ────────────────────────────────────────────────────────────────────────────  ",
};
constexpr std::array<const char*, LogoRows> LogoColours = {
    "..DDDDDDDDDDDDDDggggggggggggggggggggggggggggggggggggggggggggggggggDDDDDDDDDDDD..",
    "................LLLLLLLLLLLLLLLLLLLLLLPPPPPPPPPPPPPPPPPPPPPPPPPP................",
    "................LLLLLLLLLLLLLLLLLLLLLLPPPPPPPPPPPPPPPPPPPPPPPPPP................",
    "................bbbbbbbbbbbbbbbbbbbbbbmmmmmmmmmmmmmmmmmmmmmmmmmm................",
    "................bbbbbbbbbbbbbbbbbbbbbbmmmmmmmmmmmmmmmmmmmmmmmmmm................",
    "..DDDDDDDDDDDDDDggggggggggggggggggggggggggggggggggggggggggggggggggDDDDDDDDDDDD..",
};

// The logo without colour: block letters of full blocks, five rows.
constexpr int BlockLetterRows = 5;
constexpr std::array<const char*, BlockLetterRows> BlockLetters = {
    "      ██████  ██████  ████████  ██████    ██████    ████    ██████  ████████",
    "    ██          ██    ██          ██    ██        ██    ██    ██    ██",
    "      ████      ██    ██████      ██    ██  ████  ████████    ██    ██████",
    "          ██    ██    ██          ██    ██    ██  ██    ██    ██    ██",
    "    ██████    ██████  ██          ██      ██████  ██    ██    ██    ████████",
};
constexpr const char* LogoEnd = "\x1b[0m\x1b[18H";  // plain attributes, cursor to row 18
// The plain presentation's banner line under the block letters.
constexpr const char* BannerTitle = "                                 SiftGate v4.50";

// A picture row in code page 437: up to ScreenColumns cells.
struct Cp437Row {
  std::array<char, ScreenColumns> cells{};
  size_t size = 0;
  std::string text() const { return std::string(cells.data(), size); }
};

// Reached only for a picture character the code page lacks, or a row longer
// than the screen: not a constant expression, so the build fails there.
void picture_character_not_in_code_page() {}

consteval Cp437Row cp437_row(std::string_view utf8) {
  Cp437Row row;
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = [&](size_t k) { return uint32_t(static_cast<unsigned char>(utf8[i + k])); };
    uint32_t c = byte(0);
    size_t length = 1;
    if (c >= 0xF0) {
      c = (c & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
      length = 4;
    } else if (c >= 0xE0) {
      c = (c & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      length = 3;
    } else if (c >= 0xC0) {
      c = (c & 0x1F) << 6 | (byte(1) & 0x3F);
      length = 2;
    }
    const int code = unicode_to_cp437(c);
    if (code < 0 || row.size == row.cells.size()) picture_character_not_in_code_page();
    row.cells[row.size++] = static_cast<char>(code);
    i += length;
  }
  return row;
}

template <size_t Rows>
consteval std::array<Cp437Row, Rows> cp437_picture(const std::array<const char*, Rows>& picture) {
  std::array<Cp437Row, Rows> rows;
  for (size_t row = 0; row < Rows; ++row) rows[row] = cp437_row(picture[row]);
  return rows;
}

constexpr std::array<Cp437Row, PictureRows> ScreenCells = cp437_picture(ScreenPicture);
constexpr std::array<Cp437Row, LogoRows> LogoCells = cp437_picture(LogoPicture);
constexpr std::array<Cp437Row, BlockLetterRows> BlockLetterCells = cp437_picture(BlockLetters);

// The attribute of a colour-map letter. For blanks only the background shows.
uint8_t colour_attribute(char letter) {
  switch (letter) {
    case 'W':
      return 0x7F;  // white on light grey
    case 'K':
      return 0x70;  // black on light grey
    case 'B':
      return 0x71;  // blue on light grey
    case 'M':
      return 0x1D;  // light magenta on blue
    case 'Y':
      return 0x1E;  // yellow on blue
    case 'D':
      return 0x08;  // dark grey on black
    case ':':
      return 0x70;  // blank, light grey background
    case '#':
      return 0x1E;  // blank, blue background
    case 'b':
      return 0x01;  // blue on black
    case 'L':
      return 0x09;  // light blue on black
    case 'm':
      return 0x05;  // magenta on black
    case 'P':
      return 0x0D;  // light magenta on black
    case 'g':
      return 0x07;  // light grey on black
    default:
      return 0x07;  // '.': blank, black background
  }
}

// The SGR sequence that selects an attribute from scratch. Every attribute the
// pictures use has a background different from its foreground, so the
// renderer's clash rule never alters them.
std::string colour_sequence(uint8_t attribute) {
  std::string sgr = "\x1b[0;";
  if ((attribute & 0x08) != 0) sgr += "1;";
  sgr += '3';
  sgr += static_cast<char>('0' + ansi_pc_colour(attribute & 0x07));
  sgr += ";4";
  sgr += static_cast<char>('0' + ansi_pc_colour((attribute >> 4) & 0x07));
  sgr += 'm';
  return sgr;
}

// Cells first..last (0-based, inclusive) as ANSI text, a colour sequence where
// the attribute changes from *attribute (-1: nothing selected yet).
std::string ansi_cells(const std::string& cells, const char* colours, int first, int last,
                       int* attribute /* IN/OUT */) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    const uint8_t wanted = colour_attribute(colours[column]);
    if (wanted != *attribute) {
      text += colour_sequence(wanted);
      *attribute = wanted;
    }
    text += cells[static_cast<size_t>(column)];
  }
  return text;
}

// The renderer has its own cursor; the BIOS keeps the screen's one text cursor
// (the one a child program's output moves). The renderer's window starts at
// row 1, column 1, so its cursor positions are screen positions. The BIOS
// variables are written directly: the renderer has already moved the visible
// cursor.
void set_bios_cursor(int row, int column) {
  set_bda_word(BdaCursorPositions,  // page 0
               make_word(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1)));
}

void write_local(const std::string& text) {
  const uint16_t bios_cursor = bda_word(BdaCursorPositions);  // page 0
  renderer_set_cursor(reg_low(bios_cursor) + 1, reg_high(bios_cursor) + 1);
  renderer_write(text);
  int column = 1, row = 1;
  renderer_get_cursor(&column, &row);
  set_bios_cursor(row, column);
}

void move_cursor(int row, int column) {
  set_bios_cursor(row, column);
  renderer_set_cursor(column, row);
}

// Rows 1-18 of the framed presentations, each written locally with a line
// break and echoed to the caller: the row string itself with colour, the
// row's plain characters without.
void draw_frame(RunState& state) {
  std::array<std::string, PictureRows> cells;
  for (int row = 0; row < PictureRows; ++row) cells[row] = ScreenCells[row].text();
  if (!state.caller_colour) {
    // Without colour the title box sits on the outer frame: no blocks beside
    // its top, its lower corners joined to the frame line.
    cells[0][30] = ' ';
    cells[0][49] = ' ';
    cells[2][30] = HorizontalLine;
    cells[2][49] = HorizontalLine;
    cells[2][31] = LowerTee;
    cells[2][48] = LowerTee;
  }

  for (int row = 1; row <= FramedRows; ++row) {
    std::string text;
    int attribute = -1;
    if (row >= 4) {
      // Paint column 80 of the row above and wrap into this one: column 80
      // gets filled without the screen scrolling.
      text += "\x1b[A\x1b[79C";
      text += ansi_cells(cells[row - 2], ScreenColours[row - 2], ScreenColumns - 1, ScreenColumns - 1,
                         &attribute);
    }
    if (row <= PictureRows)
      text += ansi_cells(cells[row - 1], ScreenColours[row - 1], 0, ScreenColumns - 2, &attribute);
    text += Newline;
    write_local(text);
    if (state.caller_colour)
      send_to_caller(state, text);
    else
      send_to_caller(state, read_screen_text(row, 1, EchoColumns) + Newline);

    if (row == 3 && !state.caller_colour) {
      send_to_caller(state, CallerTitleHighlight);
      paint_rect(TitleRow, TitleFirstColumn, TitleRow, TitleLastColumn, TitleHighlight);
    }
  }
}

void draw_colour_logo(RunState& state) {
  for (int row = 0; row < LogoRows; ++row) {
    int attribute = -1;
    std::string text = ansi_cells(LogoCells[row].text(), LogoColours[row], 0, ScreenColumns - 2, &attribute);
    // No line break after the last row: it is the window's bottom row.
    if (row + 1 < LogoRows) text += Newline;
    show_text(state, text);
  }
  show_text(state, LogoEnd);
}

void draw_block_letters(RunState& state, const char* end) {
  for (int row = 0; row < BlockLetterRows; ++row) {
    std::string text = BlockLetterCells[row].text();
    if (row + 1 == BlockLetterRows) text += end;
    show_line(state, text);
  }
}

// Pads a field text so that it covers what a text of the field's width left
// there: lead blanks, the text, lead + 2 blanks (no padding when lead <= 1).
std::string pad_field(const std::string& text, int lead) {
  if (lead <= 1) return text;
  return std::string(static_cast<size_t>(lead), ' ') + text + std::string(static_cast<size_t>(lead) + 2, ' ');
}

const std::string& field_colour(const RunState& state, bool failure) {
  return failure ? state.failure_colour : state.normal_colour;
}

}  // namespace

void set_colour_strings(RunState& state) {
  if (state.caller_colour) {
    state.normal_colour = NormalColourOn;
    state.failure_colour = FailureColourOn;
    renderer_set_colour_mode(RendererColourOn);
  } else {
    state.normal_colour = ColourOff;
    state.failure_colour = ColourOff;
    renderer_set_colour_mode(RendererColourOff);
  }
}

void show_text(RunState& state, const std::string& text) {
  write_local(text);
  send_to_caller(state, text);
}

void show_line(RunState& state, const std::string& text) { show_text(state, text + Newline); }

void draw_status_screen(RunState& state) {
  if (!state.caller_ansi) {
    // Plain lines: the block letters and the title as a banner, written where
    // the cursor is. A terminal without ANSI gets no escape sequence at all,
    // so the block letters lose the sequences that end the framed form.
    draw_block_letters(state, "");
    show_line(state, "");
    show_line(state, BannerTitle);
    show_line(state, "");
    return;
  }
  show_text(state, "\f\f");
  draw_frame(state);
  move_cursor(LogoFirstRow, 1);
  show_text(state, "\x1b[19H");
  if (state.caller_colour)
    draw_colour_logo(state);
  else
    draw_block_letters(state, LogoEnd);
}

void show_file_name(RunState& state) {
  const std::string name = trim(state.upload_name);
  if (!state.caller_ansi) {
    show_text(state, std::string(30, ' ') + "Testing: " + name + Newline + Newline);
    return;
  }
  // Centred over columns 10-21. A name of 34 characters or more would give a
  // negative column, whose "-" ends the sequence and shows as text on every
  // terminal: such a name starts at column 1 instead.
  int column = (12 - static_cast<int>(name.size())) / 2 + 10;
  if (column < 1) column = 1;
  show_text(state, state.normal_colour + "\x1b[" + std::to_string(FileNameRow) + ";" +
                       std::to_string(column) + "H" + name);
}

void show_function_line(RunState& state, const std::string& text, bool failure) {
  timer_log_line("function " + text);
  if (!state.caller_ansi) {
    show_line(state, "   Function: " + text);
    return;
  }
  const int lead = (39 - static_cast<int>(text.size())) / 2;
  show_text(state, field_colour(state, failure) + FunctionFieldPosition + pad_field(text, lead));
}

void show_status_line(RunState& state, const std::string& text, bool failure) {
  timer_log_line("status " + text);
  if (!state.caller_ansi) {
    show_line(state, "Last Status: " + text);
    return;
  }
  const int lead = (63 - static_cast<int>(text.size())) / 2;
  // One blank more in front than the function field.
  const std::string padded = lead > 1 ? " " + pad_field(text, lead) : text;
  show_text(state, field_colour(state, failure) + StatusFieldPosition + padded);
}
