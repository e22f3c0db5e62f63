// The status screen, checked where it shows: the cells and attributes of
// video memory after the screen and its fields have been drawn, in each of the
// three presentations. No caller is on line, so everything goes to the local
// screen alone.
#include "tester/callerio/status_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/screen.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "tester/callerio/renderer.h"

namespace {

// The picture of rows 1-17, as the operator sees it.
const std::array<const char*, 17> CharacterMap = {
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

// W 7Fh, K 70h, B 71h, M 1Dh, Y 1Eh, D 08h for characters; for blanks only
// the background counts: '.' black, ':' light grey, '#' blue.
const std::array<const char*, 17> ColourMap = {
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

// The map's box-drawing characters in code page 437.
std::string cp437(const char* utf8) {
  // Characters outside ASCII must be three UTF-8 bytes long, since the loop takes them three bytes
  // at a time; the seven in the table are.
  std::string out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
      continue;
    }
    // The four low bits of the first byte and six of each of the next two make the code point: E2
    // 94 80 gives 2000h + 500h + 0 = 2500h, the horizontal line.
    const unsigned code = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    p += 3;
    static const std::array<std::pair<unsigned, char>, 7> Glyphs = {{
        {0x2500, '\xC4'},  // ─
        {0x2502, '\xB3'},  // │
        {0x250C, '\xDA'},  // ┌
        {0x2510, '\xBF'},  // ┐
        {0x2514, '\xC0'},  // └
        {0x2518, '\xD9'},  // ┘
        {0x2588, '\xDB'},  // █
    }};
    const auto* glyph =
        std::find_if(Glyphs.begin(), Glyphs.end(), [&](const auto& g) { return g.first == code; });
    if (glyph == Glyphs.end()) {
      ADD_FAILURE() << "unexpected character " << code;
      continue;
    }
    out += glyph->second;
  }
  return out;
}

// The high half of an attribute is the background and the low half the foreground, so 1Eh is
// yellow on blue. A letter that stands for a blank gives -1, which the colour test checks for
// before it compares.
int attribute_of(char letter) {
  switch (letter) {
    case 'W':
      return 0x7F;
    case 'K':
      return 0x70;
    case 'B':
      return 0x71;
    case 'M':
      return 0x1D;
    case 'Y':
      return 0x1E;
    case 'D':
      return 0x08;
    default:
      return -1;
  }
}
// A blank shows no foreground, so only the high half is given, to be compared with the attribute
// masked by F0h. A letter meant for a drawn character gives -1.
int background_of(char letter) {
  switch (letter) {
    case '.':
      return 0x00;
    case ':':
      return 0x70;
    case '#':
      return 0x10;
    default:
      return -1;
  }
}

uint8_t* video() { return real_pointer(ColourVideoSegment, 0); }
// A row takes 160 bytes, two for each of its 80 cells, the character first and the attribute after
// it. Row 2, column 34 is at 160 + 66 = 226, its attribute at 227.
uint8_t char_at(int row, int column) { return video()[(row - 1) * 160 + (column - 1) * 2]; }
uint8_t attribute_at(int row, int column) { return video()[(row - 1) * 160 + (column - 1) * 2 + 1]; }

struct Position {
  int row, column;
};
// The word holds the row in its high byte and the column in its low byte, both counted from 0:
// 1100h is row 18, column 1.
Position bios_cursor() {
  const uint16_t word = real_read_word(BiosDataSegment, BdaCursorPositions);
  return {(word >> 8) + 1, (word & 0xFF) + 1};
}
// Only the word in the BIOS data area changes, with no video call: row 21, column 5 is stored as
// 1404h.
void set_bios_cursor(int row, int column) {
  real_write_word(BiosDataSegment, BdaCursorPositions, static_cast<uint16_t>((row - 1) << 8 | (column - 1)));
}

class StatusScreen : public ::testing::Test {
 protected:
  // The tests with case tables call this again for each case, so that a case is not judged on text
  // the one before it drew.
  void SetUp() override {
    setenv("SGT_TIMER", "fast", 1);
    for (const char* name : {"SGT_COM1", "SGT_COM2", "SGT_COM3", "SGT_COM4"}) unsetenv(name);
    static char name[] = "status_screen_test";
    static char* argv[] = {name, nullptr};
    machine_start(1, argv);
    // The tester's start-up: rows 1-24 of page 0, light grey on black, every
    // colour rule on.
    renderer_init();
    renderer_set_window(0, 1, 1, 80, 24);
    renderer_set_default_attribute(0x07);
    renderer_set_attribute(0x07);
    renderer_set_colour_mode(7);
    set_bios_cursor(1, 1);
  }

  // A pass with the presentation flags given, its screen drawn.
  void draw(bool ansi, bool colour) {
    // The flags must be in the state before the two calls, which are given nothing else to tell
    // them the presentation. The colour strings are set first so that they fit the flags when the
    // screen is drawn.
    state_.caller_ansi = ansi;
    state_.caller_colour = colour;
    set_colour_strings(state_);
    draw_status_screen(state_);
  }

  // Both columns are included, hence the + 1: columns 5 to 6 are two characters.
  std::string row_text(int row, int first, int last) {
    return read_screen_text(row, first, last - first + 1);
  }

  // GoogleTest makes a new fixture object for each test, but a repeated SetUp within a test leaves
  // this as it was; draw then sets both flags again.
  RunState state_;
};

TEST_F(StatusScreen, ColourScreenMatchesTheCharacterAndColourMaps) {
  draw(true, true);
  for (int row = 1; row <= 17; ++row) {
    const std::string chars = cp437(CharacterMap[row - 1]);
    // Checked before the columns are indexed, as a shorter string would be read past its end.
    ASSERT_EQ(chars.size(), 80u);
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      const char letter = ColourMap[row - 1][column - 1];
      EXPECT_EQ(char_at(row, column), static_cast<uint8_t>(chars[column - 1]));
      // The foreground of a blank cannot be seen and is left open: the one between the two words
      // of the title, at column 42, needs a blue background whatever its low half holds.
      if (chars[column - 1] == ' ') {
        ASSERT_GE(background_of(letter), 0) << letter;
        EXPECT_EQ(attribute_at(row, column) & 0xF0, background_of(letter));
      } else {
        ASSERT_GE(attribute_of(letter), 0) << letter;
        EXPECT_EQ(attribute_at(row, column), attribute_of(letter));
      }
    }
  }
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(char_at(18, column), ' ');
  // The framed picture ends with plain attributes and the cursor on row 18.
  EXPECT_EQ(bios_cursor().row, 18);
  EXPECT_EQ(bios_cursor().column, 1);
}

TEST_F(StatusScreen, ColourLogoUsesBlocksAndLinesInItsColoursOnBlack) {
  draw(true, true);
  const std::string allowed_chars = " \xDB\xDC\xDF\xC4";
  const std::vector<int> allowed_foregrounds = {0x01, 0x09, 0x05, 0x0D, 0x08, 0x07};
  // Blanks pass the checks below, so an empty area would too; this count makes sure that a logo
  // was drawn.
  int drawn = 0;
  for (int row = 19; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      const uint8_t c = char_at(row, column);
      EXPECT_NE(allowed_chars.find(static_cast<char>(c)), std::string::npos) << int(c);
      EXPECT_EQ(attribute_at(row, column) & 0xF0, 0);
      if (c != ' ') {
        ++drawn;
        EXPECT_NE(std::find(allowed_foregrounds.begin(), allowed_foregrounds.end(),
                            attribute_at(row, column) & 0x0F),
                  allowed_foregrounds.end());
      }
    }
  }
  EXPECT_GT(drawn, 100);
}

TEST_F(StatusScreen, MonochromeScreenHasTheTitleBoxOnTheFrameAndOnlyTheTitleHighlighted) {
  draw(true, false);
  std::array<std::string, 17> chars;
  for (int row = 1; row <= 17; ++row) chars[row - 1] = cp437(CharacterMap[row - 1]);
  // The indexes count from 0: these are columns 31 and 50 of row 1, where the colour screen has
  // solid blocks beside the title box and the monochrome one has blanks.
  chars[0][30] = chars[0][49] = ' ';
  chars[2][30] = chars[2][49] = '\xC4';
  // Columns 32 and 49, the lower corners of the title box, become tees that join it to the top
  // line of the outer frame.
  chars[2][31] = chars[2][48] = '\xC1';
  for (int row = 1; row <= 17; ++row) {
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      EXPECT_EQ(char_at(row, column), static_cast<uint8_t>(chars[row - 1][column - 1]));
      // The highlight spans the 16 cells between the box sides at columns 32 and 49: the 14
      // characters of the title and one blank on each side.
      const bool title = row == 2 && column >= 33 && column <= 48;
      EXPECT_EQ(attribute_at(row, column), title ? 0x70 : 0x07);
    }
  }
  // Block letters of full blocks in rows 19-23, in the one attribute.
  int blocks = 0;
  for (int row = 19; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const uint8_t c = char_at(row, column);
      EXPECT_TRUE(c == ' ' || (c == 0xDB && row <= 23)) << row << "," << column;
      EXPECT_EQ(attribute_at(row, column), 0x07);
      blocks += c == 0xDB;
    }
  }
  EXPECT_GT(blocks, 50);
}

TEST_F(StatusScreen, PlainPresentationPositionsNothing) {
  set_bios_cursor(3, 1);
  draw(false, true);
  for (int row = 1; row <= 24; ++row)
    for (int column = 1; column <= 80; ++column)
      EXPECT_TRUE(char_at(row, column) == ' ' || char_at(row, column) == 0xDB ||
                  (char_at(row, column) >= 0x20 && char_at(row, column) < 0x7F))
          << "no frame characters: " << row << "," << column;
  EXPECT_EQ(row_text(1, 1, 80), std::string(80, ' '));  // above the cursor: left alone
  // The height of the banner is not fixed here; the cursor tells where it ended, and the fields
  // are expected from that row on.
  const int banner_end = bios_cursor().row;
  std::string banner;
  for (int row = 3; row < banner_end; ++row) banner += row_text(row, 1, 80);
  EXPECT_NE(banner.find("SiftGate v4.50"), std::string::npos);

  state_.upload_name = "DEMO.ZIP";
  show_file_name(state_);
  show_function_line(state_, "Testing Archive", false);
  show_status_line(state_, "Archive OK", true);
  EXPECT_EQ(row_text(banner_end, 1, 50), std::string(30, ' ') + "Testing: DEMO.ZIP" + std::string(3, ' '));
  EXPECT_EQ(row_text(banner_end + 1, 1, 5), "     ");
  EXPECT_EQ(row_text(banner_end + 2, 1, 31), "   Function: Testing Archive   ");
  EXPECT_EQ(row_text(banner_end + 3, 1, 25), "Last Status: Archive OK  ");
  // The file name, a blank row, the function and the status take one row each, so the cursor ends
  // four rows on.
  EXPECT_EQ(bios_cursor().row, banner_end + 4);
  EXPECT_EQ(bios_cursor().column, 1);
}

TEST_F(StatusScreen, TextsStartWhereTheScreensCursorIs) {
  draw(true, true);
  // A child program's output moved the BIOS cursor.
  set_bios_cursor(21, 5);
  // show_line ends the row and puts the cursor at column 1 of the next; show_text below leaves it
  // right after its text.
  show_line(state_, "AB");
  EXPECT_EQ(row_text(21, 5, 6), "AB");
  EXPECT_EQ(bios_cursor().row, 22);
  EXPECT_EQ(bios_cursor().column, 1);
  show_text(state_, "C");
  EXPECT_EQ(char_at(22, 1), 'C');
  EXPECT_EQ(bios_cursor().column, 2);
}

TEST_F(StatusScreen, FunctionFieldIsPaddedToCoverTheLastText) {
  struct Case {
    int length;
    int lead;   // blanks before the text
    int width;  // columns written from column 34
  };
  // Up to 35 characters the lead is 19 - length / 2 in whole numbers, and two more blanks than
  // that follow the text: 35 gives 2 + 35 + 4 = 41. From 36 on the text is written bare from
  // column 34.
  const std::vector<Case> cases = {
      {0, 19, 40}, {1, 19, 41}, {2, 18, 40}, {34, 2, 40}, {35, 2, 41}, {36, 0, 36}, {37, 0, 37}, {44, 0, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    SetUp();
    draw(true, true);
    const std::string text(static_cast<size_t>(c.length), 'F');
    show_function_line(state_, text, false);
    std::string expected = std::string(static_cast<size_t>(c.lead), ' ') + text;
    // The width in a case must be at least lead + length, or this unsigned subtraction wraps round
    // to a huge count.
    expected += std::string(static_cast<size_t>(c.width) - expected.size(), ' ');
    EXPECT_EQ(row_text(8, 34, 34 + c.width - 1), expected);
    EXPECT_EQ(bios_cursor().row, 8);
    EXPECT_EQ(bios_cursor().column, 34 + c.width);
    for (int column = 34; column < 34 + c.width; ++column) EXPECT_EQ(attribute_at(8, column), 0x70);
    // The cell after the field keeps what the frame put there.
    if (c.width <= 41) {
      // At most this looks at column 75, still short of the frame line at column 77.
      EXPECT_EQ(char_at(8, 34 + c.width), ' ');
    }
  }
  // A 44-character text runs over the frame at column 77.
  EXPECT_EQ(char_at(8, 77), 'F');
}

TEST_F(StatusScreen, UnpaddedFunctionTextLeavesTheTailOfALongerOne) {
  draw(true, true);
  show_function_line(state_, std::string(40, 'A'), false);
  show_function_line(state_, std::string(36, 'B'), false);
  // The 40 A's reach column 73 and the 36 B's only column 69, so four A's stay.
  EXPECT_EQ(row_text(8, 34, 73), std::string(36, 'B') + "AAAA");
  show_function_line(state_, std::string(35, 'C'), false);
  // A text of 35 is still padded: 2 + 35 + 4 columns reach column 74 and wipe out the four A's.
  EXPECT_EQ(row_text(8, 34, 74), "  " + std::string(35, 'C') + "    ");
}

TEST_F(StatusScreen, StatusFieldIsPaddedToCoverTheLastText) {
  struct Case {
    int length;
    int lead;
    int width;  // columns written from column 9
  };
  // Here 60 is the first bare length. Below it the lead is 32 - length / 2 and one more blank than
  // that follows the text: 59 gives 3 + 59 + 4 = 66.
  const std::vector<Case> cases = {
      {0, 32, 65}, {1, 32, 66}, {58, 3, 65}, {59, 3, 66}, {60, 0, 60}, {61, 0, 61}, {69, 0, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    SetUp();
    draw(true, true);
    const std::string text(static_cast<size_t>(c.length), 'S');
    show_status_line(state_, text, false);
    std::string expected = std::string(static_cast<size_t>(c.lead), ' ') + text;
    expected += std::string(static_cast<size_t>(c.width) - expected.size(), ' ');
    EXPECT_EQ(row_text(14, 9, 9 + c.width - 1), expected);
    EXPECT_EQ(bios_cursor().row, 14);
    EXPECT_EQ(bios_cursor().column, 9 + c.width);
  }
  // A 69-character text runs over the frame at column 77.
  EXPECT_EQ(char_at(14, 77), 'S');
}

TEST_F(StatusScreen, FailureTextsAreRedAndTheNextNormalTextBlackAgain) {
  draw(true, true);
  show_status_line(state_, "Archive Failed", true);
  // With 14 characters the lead is 25, so the text fills columns 34 to 47 and column 40 lies
  // within it. 74h is red on light grey.
  EXPECT_EQ(attribute_at(14, 40), 0x74);
  show_function_line(state_, "Testing", true);
  EXPECT_EQ(attribute_at(8, 50), 0x74);
  show_status_line(state_, "Archive OK", false);
  EXPECT_EQ(attribute_at(14, 40), 0x70);
}

TEST_F(StatusScreen, MonochromeFieldsStayLightGreyOnBlack) {
  draw(true, false);
  // The failure flag is set, but must bring no red in this presentation.
  show_status_line(state_, "Archive Failed", true);
  show_function_line(state_, "Testing", false);
  EXPECT_EQ(attribute_at(14, 40), 0x07);
  EXPECT_EQ(attribute_at(8, 50), 0x07);
}

TEST_F(StatusScreen, FileNameIsCentredOverTheFileField) {
  struct Case {
    std::string name;
    std::string shown;
    int column;
  };
  // The column is 10 + (12 - length) / 2 but not less than 1, with the outer blanks removed first:
  // 8 characters give 10 + 2 = 12, and 31 give 10 - 9 = 1.
  const std::vector<Case> cases = {
      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP", 10},
      {"ABCDEFG.ZIP", "ABCDEFG.ZIP", 10},
      {"DEMO.ZIP", "DEMO.ZIP", 12},
      {"A", "A", 15},
      {"AB", "AB", 15},
      {"  DEMO.ZIP  ", "DEMO.ZIP", 12},
      // Longer than the field: (12 - length) / 2 truncates toward zero.
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", 9},
      {std::string(31, 'N'), std::string(31, 'N'), 1},
      // So long that the centring column would be negative.
      {std::string(40, 'N'), std::string(40, 'N'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    draw(true, true);
    state_.upload_name = c.name;
    show_file_name(state_);
    EXPECT_EQ(row_text(8, c.column, c.column + static_cast<int>(c.shown.size()) - 1), c.shown);
    if (c.column > 1) {
      EXPECT_NE(char_at(8, c.column - 1), c.shown[0]);
    }
    EXPECT_EQ(bios_cursor().column, c.column + static_cast<int>(c.shown.size()));
    EXPECT_EQ(attribute_at(8, c.column), 0x70);
  }
}

TEST_F(StatusScreen, ReadScreenTextContinuesOnTheNextRow) {
  draw(true, true);
  EXPECT_EQ(read_screen_text(2, 34, 14), "SiftGate v4.50");
  // Row 16 gives the corner at column 79 and a blank at column 80; the other two blanks are the
  // first cells of row 17.
  EXPECT_EQ(read_screen_text(16, 79, 4), "\xD9   ");
  EXPECT_EQ(read_screen_text(2, 34, 0), "");
}

}  // namespace
