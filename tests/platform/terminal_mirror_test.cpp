// The terminal mirror's output: the host terminal's picture of the display
// page, sent whole first and then by changed cells, and the text left at exit.
#include "platform/terminal_mirror.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Holds one display page as pairs of bytes, character then attribute, and starts with every cell a
// space in 07h. A MirrorFrame made by frame() points into the cells vector and owns nothing, so
// the Frame must outlive it; a put() made later shows through the same pointer.
struct Frame {
  std::vector<uint8_t> cells = std::vector<uint8_t>(MirrorRows * MirrorColumns * 2, 0);
  Frame() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void put(int row, int column, uint8_t c, uint8_t a) {
    cells[size_t(row * MirrorColumns + column) * 2] = c;
    cells[size_t(row * MirrorColumns + column) * 2 + 1] = a;
  }
  // The default cursor position of -1, -1 stands for a hidden cursor. Rows and columns count from
  // 0 here, while the escape sequences count from 1, so frame(2, 3) comes out as 3;4.
  MirrorFrame frame(int cursor_row = -1, int cursor_column = -1, bool mono = false) const {
    MirrorFrame f;
    f.cells = cells.data();
    f.cursor_row = cursor_row;
    f.cursor_column = cursor_column;
    f.monochrome = mono;
    return f;
  }
};

}  // namespace

TEST(TerminalMirror, SendsEverythingFirstThenOnlyChangedCells) {
  MirrorState state;
  Frame f;
  f.put(0, 0, 0xDA, 0x1E);
  const std::string first = mirror_update(state, f.frame(2, 3));
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  // Attribute 1Eh splits into foreground Eh, bright yellow (93), and background 1, which is blue
  // on the PC and 44 in ANSI order. DAh is the code page 437 corner, sent as UTF-8.
  EXPECT_NE(first.find("\x1b[0;93;44m┌"), std::string::npos);
  EXPECT_NE(first.find("\x1b[3;4H\x1b[?25h"), std::string::npos);
  EXPECT_EQ(mirror_update(state, f.frame(2, 3)), "");

  f.put(10, 40, 'x', 0x07);
  f.put(10, 41, 'y', 0x07);
  const std::string change = mirror_update(state, f.frame(2, 3));
  // Neighbouring changed cells with one attribute share a single position and colour sequence. The
  // cursor then has to be put back, because writing moved it, but it is still visible and so needs
  // no ?25h.
  EXPECT_EQ(change, "\x1b[11;41H\x1b[0;37;40mxy\x1b[3;4H");

  // The cursor alone: hidden, then shown elsewhere.
  EXPECT_EQ(mirror_update(state, f.frame()), "\x1b[?25l");
  EXPECT_EQ(mirror_update(state, f.frame(24, 79)), "\x1b[25;80H\x1b[?25h");
}

TEST(TerminalMirror, ATallCursorShowsAsABlockAndTheUnderlineComesBack) {
  MirrorState state;
  Frame f;
  mirror_update(state, f.frame(2, 3));
  MirrorFrame block = f.frame(2, 3);
  block.cursor_block = true;
  // The shape is part of the remembered state: it is sent when it differs from the last frame's,
  // without any cells or position, and a repeat of the same frame sends nothing.
  EXPECT_EQ(mirror_update(state, block), "\x1b[2 q");
  EXPECT_EQ(mirror_update(state, block), "");
  EXPECT_EQ(mirror_update(state, f.frame(2, 3)), "\x1b[4 q");
}

TEST(TerminalMirror, BlankDisplayForGraphicsModes) {
  MirrorState state;
  Frame f;
  f.put(0, 0, 'A', 0x07);
  mirror_update(state, f.frame());
  // A MirrorFrame without cells counts as a blank page. Only the 'A' differs from that, so one
  // space replaces it, and the cursor was hidden already.
  MirrorFrame blank;
  const std::string out = mirror_update(state, blank);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[0;37;40m ");
}

// What stays on the terminal's ordinary screen at exit: the used rows only,
// trailing blanks dropped, one CR LF per row (blank rows inside kept).
TEST(TerminalMirror, FinalTextLeavesTheUsedRowsStanding) {
  Frame f;
  for (int column = 0; column < 80; ++column)
    for (int row = 0; row < 25; ++row) f.put(row, column, ' ', 0x07);
  f.put(1, 2, 'O', 0x07);
  f.put(1, 3, 'K', 0x07);
  f.put(3, 0, 0xDA, 0x1E);
  // Row 0 is blank and comes before the first used row, so it is left out, while blank row 2
  // between the used rows keeps its line. The two spaces before OK also stay, since only trailing
  // blanks go.
  EXPECT_EQ(mirror_final_text(f.frame()),
            "\x1b[0;37;40m  OK\x1b[0m\r\n"
            "\x1b[0m\r\n"
            "\x1b[0;93;44m┌\x1b[0m\r\n");
  MirrorFrame blank;
  EXPECT_EQ(mirror_final_text(blank), "");
}

struct AttributeCase {
  uint8_t attribute;
  bool mono;
  const char* sequence;
};

class MirrorAttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(MirrorAttributeTest, PcAttributesBecomeSgr) {
  // In colour, 9Fh gives foreground Fh (97), background 1 (44) and bit 7 as blink (5). In mono the
  // same byte layout selects display effects instead of colours.
  EXPECT_EQ(mirror_attribute_sequence(GetParam().attribute, GetParam().mono), GetParam().sequence);
}

INSTANTIATE_TEST_SUITE_P(Attributes, MirrorAttributeTest,
                         testing::Values(AttributeCase{0x07, false, "\x1b[0;37;40m"},  // grey on black
                                         AttributeCase{0x71, false, "\x1b[0;34;47m"},  // blue on light grey
                                         AttributeCase{0x4E, false, "\x1b[0;93;41m"},  // yellow on red
                                         AttributeCase{0x38, false, "\x1b[0;90;46m"},  // dark grey on cyan
                                         AttributeCase{0x9F, false,
                                                       "\x1b[0;97;44;5m"},         // blinking white on blue
                                         AttributeCase{0x07, true, "\x1b[0m"},     // MDA normal
                                         AttributeCase{0x0F, true, "\x1b[0;1m"},   // intense
                                         AttributeCase{0x70, true, "\x1b[0;7m"},   // reverse
                                         AttributeCase{0x01, true, "\x1b[0;4m"},   // underline
                                         AttributeCase{0x00, true, "\x1b[0;8m"},   // invisible
                                         AttributeCase{0x87, true, "\x1b[0;5m"}),  // blinking
                         [](const testing::TestParamInfo<AttributeCase>& info) {
                           static constexpr char Hex[] = "0123456789ABCDEF";
                           const uint8_t a = info.param.attribute;
                           // 07h occurs in both kinds of case, so the prefix keeps the generated
                           // names unique: Colour07 and Mono07.
                           return std::string(info.param.mono ? "Mono" : "Colour") + Hex[a >> 4] +
                                  Hex[a & 15];
                         });
