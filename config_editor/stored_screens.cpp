// The stored screens described cell by cell and run-length encoded at compile
// time into the ScreenImage format.
//
// Pages (colour: every cell of rows 1-25; monochrome: columns 1-79 of rows
// 1-24): a single-line frame from column 2 to 79, row 1 to 24; the title in
// the top frame line (colour: dark grey on cyan with a half-block shadow;
// monochrome: reverse video between the tees at columns 28 and 53); "Page n
// of 2" at row 2, column 65; the labels of the field table at column 4 with
// their colon at column 45; the three key hints in the bottom frame line
// (colour: yellow and white on green with half-block shadows in rows 24 and
// 25; monochrome: key names and words bright, brackets and "=" normal).
//
// Help header: a single-line box from row 2, column 25 to row 4, column 55
// with "SIFTGATE CONFIGURATION HELP" at row 3, columns 27-53 (colour with a
// black shadow of full blocks) and "Press a Key" at column 35 of row 24
// (colour) or row 25 (monochrome). The format has no way to skip cells
// within a row, so the cells left of these parts are written as blanks;
// the rows above, between and below are left alone.
#include "config_editor/stored_screens.h"

#include <array>
#include <string_view>

#include "common/screen.h"
#include "config_editor/field_table.h"

namespace {

constexpr int Rows = 25;
constexpr int Columns = 80;
constexpr int Cells = Rows * Columns;

// Code page 437 characters of the screens.
constexpr char Horizontal = '\xC4', Vertical = '\xB3', TopLeft = '\xDA', TopRight = '\xBF',
               BottomLeft = '\xC0', BottomRight = '\xD9', LeftTee = '\xB4', RightTee = '\xC3',
               LowerHalf = '\xDC', UpperHalf = '\xDF', FullBlock = '\xDB';

struct Canvas {
  std::array<uint8_t, Cells> character{};
  std::array<uint8_t, Cells> attribute{};
  std::array<bool, Cells> written{};

  constexpr void put(int row, int column, std::string_view text, uint8_t a) {
    for (size_t i = 0; i < text.size(); ++i) {
      const int index = (row - 1) * Columns + column - 1 + int(i);
      if (index < 0 || index >= Cells) continue;
      character[size_t(index)] = uint8_t(text[i]);
      attribute[size_t(index)] = a;
      written[size_t(index)] = true;
    }
  }
  constexpr void repeat(int row, int column, int count, char c, uint8_t a) {
    for (int i = 0; i < count; ++i) put(row, column + i, std::string_view(&c, 1), a);
  }
  constexpr void fill(int top, int left, int bottom, int right, uint8_t a) {
    for (int row = top; row <= bottom; ++row) repeat(row, left, right - left + 1, ' ', a);
  }
  // A single-line frame; the top and left lines may differ from the others.
  constexpr void frame(int top, int left, int bottom, int right, uint8_t top_left_lines, uint8_t others) {
    repeat(top, left + 1, right - left - 1, Horizontal, top_left_lines);
    repeat(bottom, left + 1, right - left - 1, Horizontal, others);
    for (int row = top + 1; row < bottom; ++row) {
      repeat(row, left, 1, Vertical, top_left_lines);
      repeat(row, right, 1, Vertical, others);
    }
    repeat(top, left, 1, TopLeft, top_left_lines);
    repeat(top, right, 1, TopRight, top_left_lines);
    repeat(bottom, left, 1, BottomLeft, top_left_lines);
    repeat(bottom, right, 1, BottomRight, others);
  }
};

struct Encoded {
  std::array<uint8_t, 6 + Cells * 4> bytes{};
  size_t size = 0;
  constexpr void emit(uint8_t b) { bytes[size++] = b; }
};

// Run-length encoding of the written cells, row by row: a row is written from
// column 1 to its last written cell (unwritten cells on the way as blanks in
// 07h) and ended with 18h; rows after the last written one are not reached.
constexpr Encoded encode(const Canvas& canvas) {
  Encoded out;
  for (uint8_t b : {uint8_t(Columns), uint8_t(0), uint8_t(Rows), uint8_t(0), uint8_t(0), uint8_t(0)})
    out.emit(b);
  int last_row = -1;
  for (int i = 0; i < Cells; ++i)
    if (canvas.written[size_t(i)]) last_row = i / Columns;
  uint8_t current = 0x00;  // the decoder's attribute starts at 00h
  for (int row = 0; row <= last_row; ++row) {
    int last = -1;
    for (int column = 0; column < Columns; ++column)
      if (canvas.written[size_t(row * Columns + column)]) last = column;
    auto cell = [&](int column, uint8_t* c, uint8_t* a) {
      const size_t i = size_t(row * Columns + column);
      *c = canvas.written[i] ? canvas.character[i] : uint8_t(' ');
      *a = canvas.written[i] ? canvas.attribute[i] : uint8_t(0x07);
    };
    for (int column = 0; column <= last;) {
      uint8_t c = 0, a = 0;
      cell(column, &c, &a);
      int run = 1;
      for (; column + run <= last && run < 256; ++run) {
        uint8_t c2 = 0, a2 = 0;
        cell(column + run, &c2, &a2);
        if (c2 != c || a2 != a) break;
      }
      if ((a & 0x0F) != (current & 0x0F)) out.emit(uint8_t(a & 0x0F));
      if ((a & 0x70) != (current & 0x70)) out.emit(uint8_t(0x10 | (a >> 4 & 0x07)));
      if ((a & 0x80) != (current & 0x80)) out.emit(0x1B);
      current = a;
      if (c == ' ' && run >= 2) {
        out.emit(0x19);
        out.emit(uint8_t(run - 1));
      } else if (run >= 4 || c < 0x20) {
        out.emit(0x1A);
        out.emit(uint8_t(run - 1));
        out.emit(c);
      } else {
        for (int i = 0; i < run; ++i) out.emit(c);
      }
      column += run;
    }
    if (row < last_row) out.emit(0x18);
  }
  const size_t length = out.size - 6;
  out.bytes[4] = uint8_t(length);
  out.bytes[5] = uint8_t(length >> 8);
  return out;
}

// A key hint: in colour the key in yellow and the words in white on green,
// with a shadow; in monochrome key name and words bright, brackets and "="
// normal.
constexpr void key_hint(Canvas& canvas, int column, std::string_view key, std::string_view words,
                        bool monochrome) {
  const int length = int(key.size() + 5 + words.size());  // "<key> = words"
  if (monochrome) {
    canvas.put(24, column, "<", 0x07);
    canvas.put(24, column + 1, key, 0x0F);
    canvas.put(24, column + 1 + int(key.size()), "> = ", 0x07);
    canvas.put(24, column + 5 + int(key.size()), words, 0x0F);
    return;
  }
  canvas.put(24, column, "<", 0x2E);
  canvas.put(24, column + 1, key, 0x2E);
  canvas.put(24, column + 1 + int(key.size()), ">", 0x2E);
  canvas.put(24, column + 2 + int(key.size()), " = ", 0x2F);
  canvas.put(24, column + 5 + int(key.size()), words, 0x2F);
  canvas.repeat(24, column + length, 1, LowerHalf, 0x70);
  canvas.repeat(25, column + 1, length, UpperHalf, 0x70);
}

constexpr Canvas describe_page(int page, bool monochrome) {
  Canvas canvas;
  const uint8_t interior = monochrome ? 0x07 : 0x70;
  if (monochrome) {
    canvas.fill(1, 1, 24, 79, interior);
    canvas.frame(1, 2, 24, 79, interior, interior);
    canvas.put(1, 28, std::string_view(&LeftTee, 1), interior);
    canvas.put(1, 29, page == 1 ? " SIFTGATE CONFIGURATION " : " PCBSGT - CONFIGURATION ", 0x70);
    canvas.put(1, 53, std::string_view(&RightTee, 1), interior);
  } else {
    canvas.fill(1, 1, 25, 80, interior);
    canvas.frame(1, 2, 24, 79, 0x7F, 0x70);
    canvas.put(1, 29, " SIFTGATE CONFIGURATION ", 0x38);
    canvas.repeat(1, 53, 1, LowerHalf, 0x70);
    canvas.repeat(2, 30, 24, UpperHalf, 0x70);
  }
  canvas.put(2, 65, page == 1 ? "Page 1 of 2" : "Page 2 of 2", monochrome ? 0x0F : 0x71);
  for (const FieldSpec& field : FieldTable) {
    if (field.page != page) continue;
    std::string_view label = field.label;
    if (monochrome && field.item == 15) label = "Path & Name of TDCHECK.EXE";
    if (monochrome && field.item == 35) label = "Minimum GIF Resolution Allowed (See help)";
    canvas.put(field.row, LabelColumn, label, interior);
    canvas.put(field.row, ColonColumn, ":", interior);
  }
  key_hint(canvas, monochrome ? 9 : 8, "F1", "Help", monochrome);
  key_hint(canvas, monochrome ? 35 : 34, "ESC", "Exit", monochrome);
  key_hint(canvas, monochrome ? 55 : 56, "F2", "Toggle Page", monochrome);
  return canvas;
}

constexpr Canvas describe_help_header(bool monochrome) {
  Canvas canvas;
  const uint8_t frame = monochrome ? 0x07 : 0x1D;
  const uint8_t title = monochrome ? 0x70 : 0x1E;
  canvas.fill(2, 1, 4, 24, 0x07);
  canvas.fill(3, 26, 3, 54, monochrome ? 0x07 : 0x1E);
  canvas.frame(2, 25, 4, 55, frame, frame);
  canvas.put(3, 27, "SIFTGATE CONFIGURATION HELP", title);
  if (monochrome) {
    canvas.fill(25, 1, 25, 34, 0x07);
    canvas.put(25, 35, "Press a Key", 0x70);
  } else {
    canvas.fill(3, 56, 4, 56, 0x07);
    canvas.repeat(3, 57, 2, FullBlock, 0x00);
    canvas.repeat(4, 57, 2, FullBlock, 0x00);
    canvas.fill(5, 1, 5, 25, 0x07);
    canvas.repeat(5, 26, 33, FullBlock, 0x00);
    canvas.fill(24, 1, 24, 34, 0x07);
    canvas.put(24, 35, "Press a Key", 0x71);
  }
  return canvas;
}

constexpr Encoded Page1Colour = encode(describe_page(1, false));
constexpr Encoded Page1Mono = encode(describe_page(1, true));
constexpr Encoded Page2Colour = encode(describe_page(2, false));
constexpr Encoded Page2Mono = encode(describe_page(2, true));
constexpr Encoded HelpColour = encode(describe_help_header(false));
constexpr Encoded HelpMono = encode(describe_help_header(true));

}  // namespace

StoredImage stored_screen(StoredScreen screen, bool monochrome) {
  const Encoded* e = nullptr;
  switch (screen) {
    case StoredScreen::page1:
      e = monochrome ? &Page1Mono : &Page1Colour;
      break;
    case StoredScreen::page2:
      e = monochrome ? &Page2Mono : &Page2Colour;
      break;
    case StoredScreen::help_header:
      e = monochrome ? &HelpMono : &HelpColour;
      break;
  }
  return {e->bytes.data(), e->size};
}

void draw_stored_screen(StoredScreen screen, bool monochrome) {
  const StoredImage image = stored_screen(screen, monochrome);
  draw_image(image.bytes, image.size, 0);
}
