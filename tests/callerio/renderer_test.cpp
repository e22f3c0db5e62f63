// The local ANSI renderer, checked where its work shows: the cells and
// attributes in video memory and the CRT controller's cursor location
// registers. Each test lays out the BIOS data area fields the renderer reads and
// answers the CRT controller's ports itself, at a port of its own that the
// data area names.
#include "tester/callerio/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/video.h"

namespace {

constexpr uint16_t TestCrtPort = 0x300;  // unused by any emulated device
constexpr uint8_t Untouched = 0xEE;      // character and attribute of cells nobody wrote

// The 32 entries match the five bits that crtc_write keeps of an index, so no index can run past
// the array.
std::array<uint8_t, 0x20> crtc_registers{};
uint8_t crtc_index = 0;
int crtc_writes = 0;

// The first port selects a register and the second stores into it. Both kinds of write are
// counted, so setting one register adds two to crtc_writes.
void crtc_write(uint16_t port, uint8_t value) {
  ++crtc_writes;
  if (port == TestCrtPort)
    crtc_index = value & 0x1F;
  else
    crtc_registers[crtc_index] = value;
}
uint8_t crtc_read(uint16_t port) { return port == TestCrtPort ? crtc_index : crtc_registers[crtc_index]; }

uint8_t* video() { return real_pointer(ColourVideoSegment, 0); }

// A cell of page 0 of an 80-column screen, 1-based.
uint8_t char_at(int column, int row, int page_offset = 0) {
  return video()[page_offset + (row - 1) * 160 + (column - 1) * 2];
}
uint8_t attribute_at(int column, int row, int page_offset = 0) {
  return video()[page_offset + (row - 1) * 160 + (column - 1) * 2 + 1];
}
std::string row_text(int row, int first, int last, int page_offset = 0) {
  std::string text;
  for (int c = first; c <= last; ++c) text += static_cast<char>(char_at(c, row, page_offset));
  return text;
}
// The cursor location as a reader of the CRT controller finds it: the
// renderer's deferred update runs first, as it does before the real
// controller's data port is read.
int crt_cursor() {
  video_update_deferred_cursor();
  return crtc_registers[0x0E] << 8 | crtc_registers[0x0F];
}

// A case's name as a test name: letters and digits kept, anything else '_'.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest accepts only such characters in the name of a parameterised test and needs the
  // names within a suite to differ, so two cases must not differ in punctuation alone.
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

struct Cursor {
  int column, row;
};
// The position is relative to the renderer's window, while crt_cursor gives the place on the
// adapter. Tests that use both check the conversion between them.
Cursor cursor() {
  Cursor c{};
  renderer_get_cursor(&c.column, &c.row);
  return c;
}

// Gives each test a blank BIOS data area describing an 80 by 25 colour screen, video memory filled
// with a marker, and a simulated CRT controller. The renderer's own state is not touched here, so
// every test calls renderer_init, directly or through start_like_siftgate, before it draws.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copies have to be taken before the memory is cleared below, since TearDown puts them
    // back for whatever runs next in the same process.
    std::memcpy(saved_bios_.data(), real_pointer(BiosDataSegment, 0), BiosDataSize);
    std::memcpy(saved_video_.data(), video(), VideoMemorySize);
    std::memset(real_pointer(BiosDataSegment, 0), 0, BiosDataSize);
    real_write_byte(BiosDataSegment, BdaVideoMode, 3);
    real_write_word(BiosDataSegment, BdaColumns, 80);
    real_write_word(BiosDataSegment, BdaPageSize, 0x1000);
    real_write_word(BiosDataSegment, BdaPageOffset, 0);
    real_write_word(BiosDataSegment, BdaCrtPort, TestCrtPort);
    real_write_byte(BiosDataSegment, BdaLastRow, 24);
    // With character and attribute both set to the marker, a cell that was written, even with a
    // blank, can be told from one that was left alone.
    std::memset(video(), Untouched, VideoMemorySize);
    port_register(TestCrtPort, 2, crtc_read, crtc_write);
    crtc_registers.fill(0);
    crtc_writes = 0;
  }
  void TearDown() override {
    port_unregister(TestCrtPort, 2);
    std::memcpy(real_pointer(BiosDataSegment, 0), saved_bios_.data(), BiosDataSize);
    std::memcpy(video(), saved_video_.data(), VideoMemorySize);
  }
  // SIFTGATE's start-up: rows 1-24 of page 0, attribute 07h, colour mode 7.
  static void start_like_siftgate() {
    // The initialisation comes first because it sets the window, attribute and colour mode to its
    // own values, which the calls after it replace.
    renderer_init();
    ASSERT_TRUE(renderer_set_window(0, 1, 1, 80, 24));
    renderer_set_default_attribute(0x07);
    renderer_set_attribute(0x07);
    renderer_set_colour_mode(7);
  }

 private:
  std::array<uint8_t, BiosDataSize> saved_bios_{};
  std::array<uint8_t, VideoMemorySize> saved_video_{};
};

// ---------------------------------------------------------------------------
// Text, control characters and cursor sequences in the start-up window.

struct Cell {
  // The position is on the screen, counted from 1. A cell that must stay unwritten is listed with
  // Untouched for both values.
  int column, row;
  uint8_t character;
  uint8_t attribute;
};

// Only the listed cells are compared, so a case names those that prove its point. The end position
// is the cursor after the whole text, relative to the window like the start.
struct TextCase {
  const char* name;
  Cursor start;  // 1-based within the window
  std::string text;
  std::vector<Cell> cells;
  Cursor end;
};

const std::vector<TextCase> text_cases = {
    {"characters take the current attribute", {1, 1}, "AB", {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}, {3, 1}},
    {"the right edge wraps to the next row at once",
     {79, 1},
     "XYZ",
     {{79, 1, 'X', 0x07}, {80, 1, 'Y', 0x07}, {1, 2, 'Z', 0x07}},
     {2, 2}},
    {"twenty characters from column 66 wrap to row 2 at column 6",
     {66, 1},
     "ABCDEFGHIJKLMNOPQRST",
     {{65, 1, Untouched, Untouched},
      {66, 1, 'A', 0x07},
      {80, 1, 'O', 0x07},
      {1, 2, 'P', 0x07},
      {5, 2, 'T', 0x07},
      {6, 2, Untouched, Untouched}},
     {6, 2}},
    {"a character in column 80 leaves the cursor on the next row",
     {80, 3},
     "Q",
     {{80, 3, 'Q', 0x07}},
     {1, 4}},
    {"bell is not drawn", {1, 1}, "A\aB", {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}, {3, 1}},
    {"backspace moves left without erasing", {1, 1}, "AB\b", {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}}, {2, 1}},
    {"backspace stops at the left edge", {1, 2}, "\b\bX", {{1, 2, 'X', 0x07}}, {2, 2}},
    {"tab goes to the next multiple of 8", {1, 1}, "A\tB", {{9, 1, 'B', 0x07}}, {10, 1}},
    {"tab from a tab stop goes to the next one", {9, 1}, "\tB", {{17, 1, 'B', 0x07}}, {18, 1}},
    {"tab stops at the right edge", {78, 1}, "\t", {}, {80, 1}},
    {"line feed keeps the column", {1, 1}, "A\nB", {{1, 1, 'A', 0x07}, {2, 2, 'B', 0x07}}, {3, 2}},
    {"carriage return goes to the left column",
     {5, 1},
     "AB\rC",
     {{1, 1, 'C', 0x07}, {6, 1, 'B', 0x07}},
     {2, 1}},
    {"other control codes are drawn",
     {1, 1},
     std::string("\x01\x00\x1A", 3),
     {{1, 1, 0x01, 0x07}, {2, 1, 0x00, 0x07}, {3, 1, 0x1A, 0x07}},
     {4, 1}},
    {"code page 437 graphics are drawn as they are",
     {1, 1},
     "\xDB\xB0\xC4",
     {{1, 1, 0xDB, 0x07}, {3, 1, 0xC4, 0x07}},
     {4, 1}},
    {"escape before another character is dropped",
     {1, 1},
     "\eXA",
     {{1, 1, 'X', 0x07}, {2, 1, 'A', 0x07}},
     {3, 1}},
    {"H goes to row and column", {1, 1}, "\e[5;10H", {}, {10, 5}},
    {"f is the same as H", {1, 1}, "\e[7;3f", {}, {3, 7}},
    {"H without parameters homes", {40, 10}, "\e[H", {}, {1, 1}},
    {"H with zero parameters homes", {40, 10}, "\e[0;0H", {}, {1, 1}},
    {"an empty first parameter is not stored", {40, 10}, "\e[;5H", {}, {1, 5}},
    {"H stops at the bottom and right edges", {1, 1}, "\e[99;99H", {}, {80, 24}},
    {"A moves up", {5, 10}, "\e[3A", {}, {5, 7}},
    {"A stops at the top row", {5, 2}, "\e[9A", {}, {5, 1}},
    {"B moves down", {5, 10}, "\e[B", {}, {5, 11}},
    {"B stops at the bottom row", {5, 20}, "\e[200B", {}, {5, 24}},
    {"C takes only its first parameter", {1, 1}, "\e[14;40C", {}, {15, 1}},
    {"C stops at the right column", {70, 1}, "\e[20C", {}, {80, 1}},
    {"D moves left", {10, 1}, "\e[0D", {}, {9, 1}},
    {"D stops at the left column", {10, 1}, "\e[50D", {}, {1, 1}},
    {"a blank in column 80 of the row above does not scroll",
     {1, 4},
     "\e[A\e[79C ",
     {{80, 3, ' ', 0x07}, {1, 4, Untouched, Untouched}},
     {1, 4}},
    {"s and u save and restore the cursor",
     {12, 6},
     "\e[s\e[20;30HX\e[uY",
     {{30, 20, 'X', 0x07}, {12, 6, 'Y', 0x07}},
     {13, 6}},
    {"K blanks to the right edge and keeps the cursor",
     {78, 2},
     "\e[K",
     {{77, 2, Untouched, Untouched}, {78, 2, ' ', 0x07}, {80, 2, ' ', 0x07}, {1, 3, Untouched, Untouched}},
     {78, 2}},
    {"J clears the window whatever its parameter",
     {9, 9},
     "\e[2J",
     {{1, 1, ' ', 0x07}, {80, 24, ' ', 0x07}, {1, 25, Untouched, Untouched}},
     {1, 1}},
    {"a number beyond a byte abandons the sequence at its third digit",
     {1, 1},
     "\e[300C",
     {{1, 1, '0', 0x07}, {2, 1, 'C', 0x07}},
     {3, 1}},
    {"256 abandons the sequence at its last digit",
     {1, 1},
     "\e[256C",
     {{1, 1, '6', 0x07}, {2, 1, 'C', 0x07}},
     {3, 1}},
    {"255 is the largest parameter", {1, 1}, "\e[255C", {{1, 1, Untouched, Untouched}}, {80, 1}},
    {"an unknown character after the bracket is shown",
     {1, 1},
     "\e[?7h",
     {{1, 1, '?', 0x07}, {2, 1, '7', 0x07}, {3, 1, 'h', 0x07}},
     {4, 1}},
    {"an unknown final is shown", {1, 1}, "\e[5Z", {{1, 1, 'Z', 0x07}}, {2, 1}},
    {"a control character ends a sequence and acts", {5, 5}, "\e[3\nX", {{5, 6, 'X', 0x07}}, {6, 6}},
    {"an escape inside a sequence starts a new one", {1, 1}, "\e[5\e[3CX", {{4, 1, 'X', 0x07}}, {5, 1}},
};

class RendererText : public Renderer, public ::testing::WithParamInterface<TextCase> {};

TEST_P(RendererText, DrawsAndMovesTheCursor) {
  const TextCase& c = GetParam();
  start_like_siftgate();
  // The start-up window begins at the screen's top left corner, so window positions and screen
  // positions are the same numbers throughout these cases.
  renderer_set_cursor(c.start.column, c.start.row);
  renderer_write(c.text);
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(char_at(cell.column, cell.row), cell.character)
        << "column " << cell.column << " row " << cell.row;
    EXPECT_EQ(attribute_at(cell.column, cell.row), cell.attribute)
        << "column " << cell.column << " row " << cell.row;
  }
  const Cursor end = cursor();
  EXPECT_EQ(end.column, c.end.column);
  EXPECT_EQ(end.row, c.end.row);
  // The hardware cursor must follow the logical one: an end at column 2, row 2 gives 1 * 80 + 2 -
  // 1 = 81.
  EXPECT_EQ(crt_cursor(), (c.end.row - 1) * 80 + c.end.column - 1);
  // Row 25 lies outside SIFTGATE's window and is never written.
  EXPECT_EQ(row_text(25, 1, 80), std::string(80, char(Untouched)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererText, ::testing::ValuesIn(text_cases), case_name<TextCase>);

// ---------------------------------------------------------------------------
// Select graphic rendition and the colour-mode rules.

struct SgrCase {
  // A case is one run of sequences on one screen. The two lists run in parallel, entry for entry.
  const char* name;
  uint8_t colour_mode;
  uint8_t default_attribute;
  std::vector<std::string> sequences;  // written in turn; each is followed by a character
  std::vector<uint8_t> attributes;     // of that character
};

// ANSI and PC colours have red and blue exchanged, so 31 gives 4 and 34 gives 1; bold adds 0x08
// and blink 0x80. Bit 0 of the colour mode lets SGR act. Bit 1 replaces foreground 7 and
// background 0 by the default's: with default 0x16, grey on black becomes 0x16, but bright white
// keeps its foreground and gives 0x1F. Bit 2 brightens a foreground equal to its background: 0x44
// becomes 0x4C, and a following green background gives 0x24, as the added brightness goes again.
const std::vector<SgrCase> sgr_cases = {
    {"foreground colours map to PC colours",
     1,
     0x07,
     {"\e[31m", "\e[34m", "\e[33m", "\e[36m"},
     {0x04, 0x01, 0x06, 0x03}},
    {"background colours map to PC colours", 1, 0x07, {"\e[41m", "\e[44m"}, {0x47, 0x17}},
    {"bold and blink", 1, 0x07, {"\e[1m", "\e[5m", "\e[0m"}, {0x0F, 0x8F, 0x07}},
    {"a new foreground keeps brightness", 1, 0x07, {"\e[1;31m", "\e[32m"}, {0x0C, 0x0A}},
    {"a new background keeps blink", 1, 0x07, {"\e[5;41m", "\e[42m"}, {0xC7, 0xA7}},
    {"no parameters and empty parameters reset",
     1,
     0x1E,
     {"\e[31m", "\e[m", "\e[32m", "\e[;m"},
     {0x1C, 0x1E, 0x1A, 0x1E}},
    {"unknown parameters are ignored", 1, 0x07, {"\e[31;99;2;7m"}, {0x04}},
    {"parameters apply in order", 1, 0x07, {"\e[31;0;32m"}, {0x02}},
    {"an eleventh parameter is dropped", 1, 0x07, {"\e[1;1;1;1;1;1;1;1;1;1;31m"}, {0x0F}},
    {"blue on blue becomes light blue, and back to black on grey",
     7,
     0x07,
     {"\e[0;34;44m", "\e[0;30;47m"},
     {0x19, 0x70}},
    {"the clash rule's brightness is taken away by the next SGR",
     5,
     0x07,
     {"\e[31;41m", "\e[42m"},
     {0x4C, 0x24}},
    {"brightness asked for stays", 5, 0x07, {"\e[1;34;44m", "\e[42m"}, {0x19, 0x29}},
    {"grey and black become the default colours",
     3,
     0x16,
     {"\e[0;37;40m", "\e[1;37m", "\e[31;40m"},
     {0x16, 0x1F, 0x1C}},
    {"without rule 1 grey and black stay", 1, 0x16, {"\e[0;37;40m"}, {0x07}},
    {"colour mode 0 ignores SGR", 0, 0x07, {"\e[0;31;47m", "\e[1m"}, {0x07, 0x07}},
    {"only the three low bits of the colour mode count", 0xF8, 0x07, {"\e[31m"}, {0x07}},
};

class RendererSgr : public Renderer, public ::testing::WithParamInterface<SgrCase> {};

TEST_P(RendererSgr, SetsTheAttribute) {
  const SgrCase& c = GetParam();
  start_like_siftgate();
  renderer_set_default_attribute(c.default_attribute);
  // Mode 7 from the start-up is still in force here and its rules apply to this call too. The
  // defaults in the table pass unchanged, since none has equal foreground and background.
  renderer_set_attribute(c.default_attribute);
  renderer_set_colour_mode(c.colour_mode);
  // The loop below indexes both lists with one counter, so a shorter attribute list would be read
  // past its end.
  ASSERT_EQ(c.sequences.size(), c.attributes.size());
  // Nothing is reset between the rounds: each sequence acts on the attribute the one before it
  // left. SGR does not move the cursor, so the X of round i lands in column i + 1 of row 1.
  for (size_t i = 0; i < c.sequences.size(); ++i) {
    renderer_write(c.sequences[i] + "X");
    EXPECT_EQ(attribute_at(int(i) + 1, 1), c.attributes[i]) << "after " << i + 1 << " sequences";
    EXPECT_EQ(char_at(int(i) + 1, 1), 'X');
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererSgr, ::testing::ValuesIn(sgr_cases), case_name<SgrCase>);

TEST_F(Renderer, FormFeedSetsTheDefaultAttributeEvenInColourModeZero) {
  start_like_siftgate();
  renderer_set_colour_mode(0);
  renderer_set_default_attribute(0x1F);
  // Mode 0 ignores the blue background, but the form feed still takes the default 0x1F, blanks
  // rows 1 to 24 with it and homes the cursor. B therefore replaces A in the corner and leaves the
  // cursor at cell 1.
  renderer_write("\e[44mA\e[10;10H\fB");
  EXPECT_EQ(attribute_at(1, 1), 0x1F);
  EXPECT_EQ(char_at(1, 1), 'B');
  EXPECT_EQ(char_at(10, 10), ' ');
  EXPECT_EQ(attribute_at(80, 24), 0x1F);
  EXPECT_EQ(attribute_at(1, 25), Untouched);
  EXPECT_EQ(crt_cursor(), 1);
}

TEST_F(Renderer, FormFeedDropsTheClashRulesBrightness) {
  start_like_siftgate();
  renderer_set_default_attribute(0x0E);
  // Blue on blue is raised from 0x11 to 0x19, and the renderer remembers that it added the
  // brightness. The form feed must forget this when it loads 0x0E, or the red that follows would
  // come out as 0x04 instead of 0x0C.
  renderer_write("\e[34;44m\f\e[31mX");
  // The clash rule's bright bit must not be taken off the default's own.
  EXPECT_EQ(attribute_at(1, 1), 0x0C);
}

TEST_F(Renderer, SetAttributeFollowsTheColourModeRules) {
  start_like_siftgate();
  // In mode 7 the clash rule turns 0x11 into 0x19. In mode 0 the attribute 0x4E is ignored, so B
  // is still drawn in 0x19. In mode 1 there is no clash rule and 0x11 is taken as it is.
  renderer_set_attribute(0x11);
  renderer_write("A");
  renderer_set_colour_mode(0);
  renderer_set_attribute(0x4E);
  renderer_write("B");
  renderer_set_colour_mode(1);
  renderer_set_attribute(0x11);
  renderer_write("C");
  EXPECT_EQ(attribute_at(1, 1), 0x19);
  EXPECT_EQ(attribute_at(2, 1), 0x19);
  EXPECT_EQ(attribute_at(3, 1), 0x11);
}

TEST_F(Renderer, ScrollingUsesTheCurrentAttribute) {
  start_like_siftgate();
  // The line feed on row 24 scrolls the window up by one, so the text of row 2 is found on row 1
  // and that of row 24 on row 23. The freed row is filled with 0x17, the attribute in force at
  // that moment, while the moved rows keep theirs. The column stays at 5, behind "last".
  renderer_write("\f\e[2;1Hsecond\e[24;1Hlast\e[44m\n");
  EXPECT_EQ(row_text(1, 1, 6), "second");
  EXPECT_EQ(row_text(23, 1, 4), "last");
  EXPECT_EQ(row_text(24, 1, 80), std::string(80, ' '));
  EXPECT_EQ(attribute_at(1, 24), 0x17);
  EXPECT_EQ(attribute_at(1, 23), 0x07);
  EXPECT_EQ(row_text(25, 1, 80), std::string(80, char(Untouched)));
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 5);
}

TEST_F(Renderer, WrappingOffTheBottomRowScrolls) {
  start_like_siftgate();
  // Drawing in the last cell wraps at once and scrolls before B arrives. A is therefore found one
  // row higher, and B starts row 24, leaving the cursor in its second column.
  renderer_write("\e[24;80HAB");
  EXPECT_EQ(char_at(80, 23), 'A');
  EXPECT_EQ(char_at(1, 24), 'B');
  EXPECT_EQ(crt_cursor(), 23 * 80 + 1);
}

TEST_F(Renderer, ASequenceMaySpanWrites) {
  start_like_siftgate();
  // The pieces join to "\e[10;20H" and "\e[31mX", cut before, inside and after the numbers, so the
  // parser has to keep its state and its half-read parameter from one call to the next.
  for (const char* piece : {"\e", "[", "1", "0;", "2", "0", "H", "\e[3", "1mX"})
    renderer_write(piece, std::strlen(piece));
  EXPECT_EQ(char_at(20, 10), 'X');
  EXPECT_EQ(attribute_at(20, 10), 0x04);
}

// An ESC at the end of one write that no "[" follows in the next: the text
// before it is on the screen at once, and the characters after it are
// shown as they come.
TEST_F(Renderer, AnEscapeThatEndsAWriteHoldsNothingBack) {
  start_like_siftgate();
  renderer_write("A\x1b", 2);
  EXPECT_EQ(char_at(1, 1), 'A');
  renderer_write("XY", 2);
  EXPECT_EQ(row_text(1, 1, 4), std::string("AXY") + char(Untouched));
  EXPECT_EQ(cursor().column, 4);
  EXPECT_EQ(crt_cursor(), 3);
}

// ---------------------------------------------------------------------------
// Windows, pages and the hardware cursor.

TEST_F(Renderer, InitCoversTheWholeDisplayedScreen) {
  // The page offset must be in place before renderer_init, which takes the displayed page from it.
  // It counts bytes, so the cursor expected below starts from half of it, 0x1000.
  real_write_word(BiosDataSegment, BdaPageOffset, 0x2000);
  renderer_init();
  renderer_write("\e[25;80HZ");
  EXPECT_EQ(char_at(80, 25, 0x2000), ' ');
  EXPECT_EQ(attribute_at(80, 25, 0x2000), 0x07);
  // The bottom-right cell wrapped the cursor off the screen: the whole screen scrolled.
  EXPECT_EQ(char_at(80, 24, 0x2000), 'Z');
  EXPECT_EQ(crt_cursor(), 0x1000 + 24 * 80);
}

TEST_F(Renderer, InitHonoursSgrOnlyInColourModeOne) {
  renderer_init();
  // Blue on blue stays 0x11 here, where mode 7 would have made it 0x19.
  renderer_write("\e[34;44mX");
  EXPECT_EQ(attribute_at(1, 1), 0x11);  // no clash rule until the colour mode asks for it
}

TEST_F(Renderer, AScreenWithoutARowCountHas25Rows) {
  // Adapters before the EGA leave the last-row byte at 0.
  real_write_byte(BiosDataSegment, BdaLastRow, 0);
  // The last-row byte counts from 0: 24 means 25 rows, and 0 taken literally would mean a single
  // one. The three windows below find the limit from outside, as 25 rows must fit and 26 must not.
  renderer_init();
  EXPECT_TRUE(renderer_set_window(0, 1, 1, 80, 24));
  EXPECT_TRUE(renderer_set_window(0, 1, 1, 80, 25));
  EXPECT_FALSE(renderer_set_window(0, 1, 1, 80, 26));
}

TEST_F(Renderer, TheScreenSizeComesFromTheDataArea) {
  real_write_word(BiosDataSegment, BdaColumns, 40);
  renderer_init();
  EXPECT_FALSE(renderer_set_window(0, 1, 1, 41, 25));
  ASSERT_TRUE(renderer_set_window(0, 1, 1, 40, 25));
  // A row is 80 bytes here, so char_at, which reckons with 160, cannot be used. Column 40 of row 2
  // lies at 80 + 78 = 158, the wrap puts B at 160, the start of row 3, and the cursor ends at cell
  // 2 * 40 + 1 = 81.
  renderer_write("\e[2;40HAB");
  EXPECT_EQ(video()[80 + 39 * 2], 'A');
  EXPECT_EQ(video()[160], 'B');
  EXPECT_EQ(crt_cursor(), 81);
}

struct WindowCase {
  const char* name;
  int page, left, top, right, bottom;
};

// Each case breaks one bound and leaves the others valid. Page 8 would begin at 8 * 0x1000 =
// 0x8000, just past 32 KB of colour memory. The negative page is -2 because -1 has a meaning: it
// selects the displayed page.
const std::vector<WindowCase> refused_windows = {
    {"left beyond right", 0, 10, 1, 9, 5},
    {"top below bottom", 0, 1, 6, 80, 5},
    {"beyond the right column", 0, 1, 1, 81, 24},
    {"beyond the last row", 0, 1, 1, 80, 26},
    {"column zero", 0, 0, 1, 80, 24},
    {"row zero", 0, 1, 0, 80, 24},
    {"a page beyond video memory", 8, 1, 1, 80, 25},
    {"a negative page", -2, 1, 1, 80, 25},
};

class RendererRefusedWindow : public Renderer, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RendererRefusedWindow, LeavesWindowAndCursorAlone) {
  const WindowCase& c = GetParam();
  renderer_init();
  // A small window away from the corner makes a partial change visible. Its column 4, row 3 is
  // column 14, row 8 of the screen, where the X must still land after the refusal.
  ASSERT_TRUE(renderer_set_window(0, 11, 6, 30, 10));
  renderer_set_cursor(4, 3);
  EXPECT_FALSE(renderer_set_window(c.page, c.left, c.top, c.right, c.bottom));
  EXPECT_EQ(cursor().column, 4);
  EXPECT_EQ(cursor().row, 3);
  renderer_write("X");
  EXPECT_EQ(char_at(14, 8), 'X');
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererRefusedWindow, ::testing::ValuesIn(refused_windows),
                         case_name<WindowCase>);

TEST_F(Renderer, AWindowKeepsEverythingInside) {
  renderer_init();
  ASSERT_TRUE(renderer_set_window(0, 10, 5, 20, 8));
  // Setting a window homes the cursor to its corner: column 10, row 5 is cell 4 * 80 + 9.
  EXPECT_EQ(crt_cursor(), 4 * 80 + 9);
  // 11 columns, 4 rows: 50 characters wrap four times and scroll once.
  std::string text;
  for (int i = 0; i < 50; ++i) text += static_cast<char>('A' + i % 26);
  // Each part tries to leave the window: the line end scrolls it, 2J clears it, the position 99;99
  // is held at its last cell, K blanks to its right edge, and the tabs stay there. The backspace
  // then steps from column 11 to 10 of the window, which is column 19 of the screen.
  renderer_write(text + "\e[44m\r\n\e[2J\e[99;99H\e[K\t\t\b");
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (row >= 5 && row <= 8 && column >= 10 && column <= 20) continue;
      ASSERT_EQ(char_at(column, row), Untouched) << column << "," << row;
      ASSERT_EQ(attribute_at(column, row), Untouched) << column << "," << row;
    }
  EXPECT_EQ(attribute_at(10, 5), 0x17);
  EXPECT_EQ(cursor().column, 10);
  EXPECT_EQ(cursor().row, 4);
  EXPECT_EQ(crt_cursor(), 7 * 80 + 19 - 1);
}

TEST_F(Renderer, ScrollingAWindowMovesOnlyItsCells) {
  renderer_init();
  ASSERT_TRUE(renderer_set_window(0, 10, 5, 20, 8));
  // Neighbours of the window on its own rows and below it, each different.
  uint8_t* cells = video();
  // Columns 9 and 21 touch the window on either side. The letter depends on the row, so a scroll
  // that moved whole screen rows would leave a wrong letter behind.
  for (int row = 4; row <= 9; ++row)
    for (int column : {9, 21}) cells[(row - 1) * 160 + (column - 1) * 2] = static_cast<uint8_t>('a' + row);
  cells[8 * 160 + 14 * 2] = 'z';
  // The fourth line end falls on the bottom row and scrolls once: row1 is lost, row2 moves to
  // screen row 5, row4 to row 7, and row 8 is blank.
  renderer_write("row1\r\nrow2\r\nrow3\r\nrow4\r\n");
  EXPECT_EQ(row_text(5, 10, 13), "row2");
  EXPECT_EQ(row_text(7, 10, 13), "row4");
  EXPECT_EQ(row_text(8, 10, 20), std::string(11, ' '));
  for (int row = 4; row <= 9; ++row)
    for (int column : {9, 21}) EXPECT_EQ(char_at(column, row), 'a' + row) << column << "," << row;
  EXPECT_EQ(char_at(15, 9), 'z');
}

TEST_F(Renderer, TabStopsCountFromTheScreensLeftEdge) {
  renderer_init();
  ASSERT_TRUE(renderer_set_window(0, 5, 1, 30, 5));
  // The cursor starts in screen column 5, so the next stop is column 9. Stops counted from the
  // window's edge would have led to column 13.
  renderer_write("\tA");
  EXPECT_EQ(char_at(9, 1), 'A');
}

TEST_F(Renderer, CursorIsRelativeToTheWindow) {
  renderer_init();
  ASSERT_TRUE(renderer_set_window(0, 21, 11, 40, 15));
  renderer_set_cursor(20, 5);
  EXPECT_EQ(cursor().column, 20);
  EXPECT_EQ(cursor().row, 5);
  EXPECT_EQ(crt_cursor(), 14 * 80 + 39);
  // The window has 20 columns and 5 rows. A position outside it is ignored as a whole and not
  // moved to the nearest edge, unlike the H sequence, so the cursor keeps its last valid place.
  for (Cursor outside : {Cursor{21, 1}, Cursor{1, 6}, Cursor{0, 1}, Cursor{1, 0}, Cursor{-1, -1}}) {
    renderer_set_cursor(outside.column, outside.row);
    EXPECT_EQ(cursor().column, 20);
    EXPECT_EQ(cursor().row, 5);
  }
  renderer_write("\e[H*");
  EXPECT_EQ(char_at(21, 11), '*');
}

TEST_F(Renderer, SavedCursorGoesToANewWindowsCorner) {
  start_like_siftgate();
  renderer_write("\e[10;10H\e[s");
  // A new window discards the saved position: u goes to its top left corner, not to 10;10, whose
  // row this three-row window does not even have.
  ASSERT_TRUE(renderer_set_window(0, 41, 2, 60, 4));
  renderer_write("\e[uX");
  EXPECT_EQ(char_at(41, 2), 'X');
}

TEST_F(Renderer, PagesLieAtTheirOffsets) {
  renderer_init();
  ASSERT_TRUE(renderer_set_window(1, 1, 1, 80, 25));
  renderer_write("P1");
  EXPECT_EQ(char_at(1, 1, 0x1000), 'P');
  EXPECT_EQ(char_at(1, 1), Untouched);
  // Page 1 begins at byte 0x1000, which is cell 0x800, and two characters were drawn.
  EXPECT_EQ(crt_cursor(), 0x800 + 2);

  real_write_word(BiosDataSegment, BdaPageOffset, 0x3000);
  // Page -1 takes the displayed page, here the one at 0x3000, and the other values stand for the
  // whole screen. The offset is read again by this call, so no new renderer_init is needed. Page 1
  // keeps its text.
  ASSERT_TRUE(renderer_set_window(-1, -1, 0, 0, 0));
  renderer_write("\e[25;80HQ");
  EXPECT_EQ(char_at(80, 24, 0x3000), 'Q');  // scrolled up by the wrap
  EXPECT_EQ(char_at(2, 1, 0x1000), '1');
}

TEST_F(Renderer, TheCrtControllerIsOnlyWrittenWhenTheCursorMovedAndIsRead) {
  start_like_siftgate();
  const int before = crtc_writes;
  renderer_write("\e[31m\a");
  EXPECT_EQ(crt_cursor(), 0);
  EXPECT_EQ(crtc_writes, before);
  renderer_write("A");
  renderer_write("B");
  EXPECT_EQ(crtc_writes, before);  // nothing has read the cursor yet
  EXPECT_EQ(crt_cursor(), 2);
  EXPECT_EQ(crtc_writes, before + 4);
  EXPECT_EQ(crt_cursor(), 2);  // read again: no second update
  EXPECT_EQ(crtc_writes, before + 4);
}

TEST_F(Renderer, TheMonochromeAdapterIsDrawnToo) {
  // The mode byte has to be changed before the start-up, since the renderer chooses the video
  // segment from it.
  real_write_byte(BiosDataSegment, BdaVideoMode, 7);
  start_like_siftgate();
  renderer_write("M");
  EXPECT_EQ(*real_pointer(MonoVideoSegment, 0), 'M');
}

TEST_F(Renderer, FullRowsScrollButNeverReachRow25) {
  start_like_siftgate();
  // The first 24 * 80 characters fill the window and the last of them scrolls it. The other five
  // stand on row 24 and leave the cursor in column 6.
  renderer_write(std::string(24 * 80 + 5, 'x'));
  EXPECT_EQ(row_text(25, 1, 80), std::string(80, char(Untouched)));
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 6);
}

// A sequence that arrives whole in one write is read in one go; one cut
// into pieces goes through the parser's states character by character. Both
// must draw the same: the same text, written whole and one byte a write,
// leaves the same cells, attribute and cursor, whatever the sequences hold
// (numbers too big for their byte, empty parameters, more than ten of them,
// control characters and unknown finals inside, an ESC without "[").
TEST_F(Renderer, ASequenceReadWholeActsAsOneReadCharacterByCharacter) {
  // The fragments are cut so that chance joins them into whole, broken, overlong and nested
  // sequences. The last one holds thirteen parameters, more than are kept.
  const char* const pieces[] = {
      "\x1b[", "1",  "5",  "30", "47", "259",  "300",  ";",     ";;", "m",    "H",
      "f",     "A",  "B",  "C",  "D",  "s",    "u",    "J",     "K",  "?",    "h",
      "x",     "\r", "\n", "\t", "\b", "\x0c", "\x1b", "\x1bX", "ab", "\xdb", "0;1;2;3;4;5;6;7;8;9;10;11;12"};
  // The fixed seed gives the same text in every run, so a failure can be repeated.
  uint32_t seed = 20;
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The index comes from the upper half of the seed, because the low bits of such a generator
    // repeat after short periods. The unsigned arithmetic wraps by definition.
    text += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
  }
  // Mode 0 ignores SGR, mode 1 obeys it plainly, and mode 7 adds both colour rules, including the
  // remembered brightness.
  for (uint8_t mode : {0, 1, 7}) {
    start_like_siftgate();
    renderer_set_colour_mode(mode);
    renderer_write(text);
    // 4000 bytes are the 25 rows of 80 cells, so row 25 below the window is compared as well.
    const std::vector<uint8_t> whole(video(), video() + 4000);
    const Cursor whole_cursor = cursor();
    // The second run must begin exactly as the first did, so the marker is put back and the whole
    // start-up repeated before the text is written again.
    std::memset(video(), Untouched, VideoMemorySize);
    start_like_siftgate();
    renderer_set_colour_mode(mode);
    for (char c : text) renderer_write(std::string(1, c));
    EXPECT_EQ(std::vector<uint8_t>(video(), video() + 4000), whole) << int(mode);
    EXPECT_EQ(cursor().column, whole_cursor.column);
    EXPECT_EQ(cursor().row, whole_cursor.row);
    // The next mode's first run needs the same unwritten screen, or it would begin with the cells
    // drawn here.
    std::memset(video(), Untouched, VideoMemorySize);
  }
}

}  // namespace
