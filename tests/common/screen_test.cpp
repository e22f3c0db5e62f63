// The text screen services over the emulated adapter: cells, boxes, the saved
// screen, the cursor, keys, the stored-screen decoder and the display class.
#include "common/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

void start_machine(const char* video = "colour") {
  setenv("SGT_VIDEO", video, 1);
  unsetenv("SGT_SCREEN_DUMP");
  static char name[] = "screen_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

// 1-based cell of the displayed page.
uint8_t* cell(int row, int column) {
  const uint16_t page = real_read_word(BiosDataSegment, BdaPageOffset);
  return real_pointer(video_segment(), static_cast<uint16_t>(page + ((row - 1) * 80 + column - 1) * 2));
}
uint8_t ch(int row, int column) { return cell(row, column)[0]; }
uint8_t attr(int row, int column) { return cell(row, column)[1]; }

std::string text_at(int row, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(ch(row, column + i));
  return s;
}

void fill_screen(uint8_t c, uint8_t a) {
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) {
      cell(r, col)[0] = c;
      cell(r, col)[1] = a;
    }
}

Registers bios_cursor() {
  Registers regs;
  regs.ax = 0x0300;
  call_interrupt(0x10, regs);
  return regs;
}

std::vector<uint8_t> image(uint16_t width, uint16_t height, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {uint8_t(width),       uint8_t(width >> 8),  uint8_t(height),
                              uint8_t(height >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)};
  for (uint8_t b : data) out.push_back(b);
  return out;
}

void draw(const std::vector<uint8_t>& data, int start = 0) {
  const std::vector<uint8_t> img = image(80, 25, data);
  draw_image(img.data(), img.size(), start);
}

}  // namespace

TEST(Screen, PutTextContinuesOnTheNextRowAndMayKeepAttributes) {
  start_machine();
  paint_rect(1, 1, 25, 80, 0x1E);
  put_text("abcd", 3, 79, 0x4F);
  EXPECT_EQ(text_at(3, 79, 2), "ab");
  EXPECT_EQ(text_at(4, 1, 2), "cd");
  EXPECT_EQ(attr(4, 2), 0x4F);
  put_text("XY", 10, 10, KeepAttribute);
  EXPECT_EQ(text_at(10, 10, 2), "XY");
  EXPECT_EQ(attr(10, 11), 0x1E);
  // Past the last cell nothing is written (and nothing else is touched).
  put_text("12345", 25, 78, 0x70);
  EXPECT_EQ(text_at(25, 78, 3), "123");
  // The cursor does not move.
  EXPECT_EQ(bios_cursor().dx, 0);
}

TEST(Screen, PutTextAtCursorStartsAtTheBiosCursor) {
  start_machine();
  set_cursor(12, 7, CursorKeep);
  put_text_at_cursor("S", 0x0E);
  EXPECT_EQ(ch(12, 7), 'S');
  EXPECT_EQ(attr(12, 7), 0x0E);
  EXPECT_EQ(bios_cursor().dx, 0x0B06);
}

TEST(Screen, ClearAndPaintRectangles) {
  start_machine();
  fill_screen('#', 0x07);
  clear_rect(2, 3, 4, 6, 0x17);
  EXPECT_EQ(text_at(2, 2, 6), "#    #");
  EXPECT_EQ(attr(4, 6), 0x17);
  EXPECT_EQ(ch(5, 3), '#');
  clear_rect(6, 1, 6, 2, KeepAttribute);
  EXPECT_EQ(text_at(6, 1, 3), "  #");
  EXPECT_EQ(attr(6, 1), 0x07);
  paint_rect(8, 70, 30, 90, 0xFF);  // 255 is an attribute like any other here; cut at the edges
  EXPECT_EQ(ch(8, 70), '#');
  EXPECT_EQ(attr(25, 80), 0xFF);
  EXPECT_EQ(attr(7, 80), 0x07);
  EXPECT_EQ(attr(8, 69), 0x07);
}

struct BoxCase {
  int style;
  uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

class BoxTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxTest, FramesTheRectangleAndLeavesTheInside) {
  const BoxCase& b = GetParam();
  start_machine();
  fill_screen('.', 0x07);
  draw_box(10, 2, 14, 79, b.style, 0x1F);
  EXPECT_EQ(ch(10, 2), b.top_left);
  EXPECT_EQ(ch(10, 79), b.top_right);
  EXPECT_EQ(ch(14, 2), b.bottom_left);
  EXPECT_EQ(ch(14, 79), b.bottom_right);
  for (int column = 3; column <= 78; ++column) {
    EXPECT_EQ(ch(10, column), b.horizontal);
    EXPECT_EQ(ch(14, column), b.horizontal);
  }
  for (int row = 11; row <= 13; ++row) {
    EXPECT_EQ(ch(row, 2), b.vertical);
    EXPECT_EQ(ch(row, 79), b.vertical);
    EXPECT_EQ(ch(row, 3), '.');
    EXPECT_EQ(attr(row, 40), 0x07);
  }
  EXPECT_EQ(attr(12, 79), 0x1F);
  EXPECT_EQ(ch(10, 1), '.');
  EXPECT_EQ(ch(10, 80), '.');
  EXPECT_EQ(ch(9, 2), '.');
  EXPECT_EQ(ch(15, 2), '.');
}

INSTANTIATE_TEST_SUITE_P(Styles, BoxTest,
                         testing::Values(BoxCase{1, 0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},
                                         BoxCase{2, 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},
                                         BoxCase{3, 0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},
                                         BoxCase{4, 0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},
                                         BoxCase{0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
                                         BoxCase{0, 0, 0, 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<BoxCase>& info) {
                           return "Style" + std::to_string(info.param.style);
                         });

TEST(Screen, SaveAndRestoreKeepCellsAndCursor) {
  start_machine();
  fill_screen('a', 0x1E);
  set_cursor(5, 6, CursorKeep);
  Registers shape;
  shape.ax = 0x0100;
  shape.cx = 0x0307;
  call_interrupt(0x10, shape);
  save_screen();
  clear_rect(1, 1, 25, 80, 0x07);
  set_cursor(20, 1, CursorHidden);
  restore_screen();
  EXPECT_EQ(ch(25, 80), 'a');
  EXPECT_EQ(attr(1, 1), 0x1E);
  const Registers c = bios_cursor();
  EXPECT_EQ(c.dx, 0x0405);
  EXPECT_EQ(c.cx, 0x0307);
}

TEST(Screen, SetCursorMovesHidesAndShows) {
  start_machine();
  set_cursor(3, 4, CursorKeep);
  EXPECT_EQ(bios_cursor().dx, 0x0203);
  set_cursor(CursorUnchanged, 9, CursorHidden);
  EXPECT_EQ(bios_cursor().dx, 0x0208);
  EXPECT_NE(crtc_register(0x0A) & 0x20, 0);  // the hardware cursor is off
  set_cursor(CursorUnchanged, CursorUnchanged, CursorVisible);
  EXPECT_EQ(bios_cursor().cx, 0x0607);
  EXPECT_EQ(crtc_register(0x0E) << 8 | crtc_register(0x0F), 2 * 80 + 8);
  // A cursor hidden as 2000h comes back as the adapter's underline.
  Registers shape;
  shape.ax = 0x0100;
  shape.cx = 0x2000;
  call_interrupt(0x10, shape);
  set_cursor(CursorUnchanged, CursorUnchanged, CursorVisible);
  EXPECT_EQ(bios_cursor().cx, 0x0607);
}

TEST(Screen, KeysAsCodesAndStuffedKeys) {
  start_machine();
  EXPECT_EQ(read_key(), 0);
  stuff_keys({{'x', 0x2D}});
  stuff_keys({{0, 59}, {13, 0x1C}});  // replaces the type-ahead
  EXPECT_EQ(read_key(), -59);
  EXPECT_EQ(wait_key(), 13);
  EXPECT_EQ(read_key(), 0);
  stuff_keys({{0, 72}, {0, 15}, {'a', 0x1E}});
  EXPECT_EQ(wait_key(), -72);
  EXPECT_EQ(wait_key(), -15);
  EXPECT_EQ(read_key(), 'a');
  // More keys than the type-ahead holds: the first 15 are kept.
  std::vector<StuffedKey> many;
  for (int i = 0; i < 20; ++i) many.push_back({uint8_t('a' + i), 0});
  stuff_keys(many);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key(), 'a' + i);
  EXPECT_EQ(read_key(), 0);
}

TEST(Screen, BeepLeavesTheScreenAlone) {
  start_machine();
  set_cursor(1, 1, CursorKeep);
  beep();
  EXPECT_EQ(ch(1, 1), ' ');
  EXPECT_EQ(bios_cursor().dx, 0);
}

struct DecodeCase {
  const char* name;
  std::vector<uint8_t> data;
  std::string row1;                 // the first 6 cells of row 1 afterwards (screen filled with '.')
  std::vector<uint8_t> attributes;  // of those cells
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesRunsAndAttributes) {
  const DecodeCase& c = GetParam();
  start_machine();
  fill_screen('.', 0x07);
  draw(c.data);
  EXPECT_EQ(text_at(1, 1, 6), c.row1);
  for (size_t i = 0; i < c.attributes.size(); ++i) EXPECT_EQ(attr(1, int(i) + 1), c.attributes[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Images, DecodeTest,
    testing::Values(DecodeCase{"Run", {0x1A, 0x03, 'Y'}, "YYYY..", {0, 0, 0, 0, 7, 7}},
                    DecodeCase{"OneBlank", {0x0F, 0x19, 0x00, 'x'}, " x....", {0x0F, 0x0F, 7}},
                    DecodeCase{"ForegroundAndBackground",
                               {0x0E, 0x11, 'a', 0x02, 'b', 0x17, 'c'},
                               "abc...",
                               {0x1E, 0x12, 0x72, 7}},
                    DecodeCase{"BlinkToggleSurvivesBackground",
                               {0x1B, 0x14, 0x0F, 'a', 0x10, 'b', 0x1B, 'c'},
                               "abc...",
                               {0xCF, 0x8F, 0x0F}},
                    DecodeCase{"NoEffectCodes", {0x1C, 0x1D, 0x1E, 0x1F, 'z'}, "z.....", {0x00}},
                    DecodeCase{
                        "HighCharacters", {0x07, 0xC9, 0xCD, 0xFF, 0x20}, "\xC9\xCD\xFF ..", {7, 7, 7, 7, 7}},
                    DecodeCase{"CutRunAtTheEnd", {'a', 0x1A, 0x05}, "a.....", {0x00, 7}},
                    DecodeCase{"CutBlankRunAtTheEnd", {'a', 0x19}, "a.....", {0x00, 7}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(DrawImage, NextRowLeavesTheRestOfTheRowUnchanged) {
  start_machine();
  fill_screen('.', 0x07);
  draw({0x01, 'a', 'b', 0x18, 'c', 0x18, 0x18, 'd'});
  EXPECT_EQ(text_at(1, 1, 4), "ab..");
  EXPECT_EQ(text_at(2, 1, 3), "c..");
  EXPECT_EQ(text_at(3, 1, 2), "..");
  EXPECT_EQ(text_at(4, 1, 2), "d.");
  EXPECT_EQ(attr(4, 1), 0x01);
}

TEST(DrawImage, StartOffsetCountsCellsAndOffScreenCellsAreDropped) {
  start_machine();
  fill_screen('.', 0x07);
  draw({'s', 0x18, 't'}, 80 * 2 + 5);
  EXPECT_EQ(ch(3, 6), 's');
  EXPECT_EQ(ch(4, 6), 't');
  // A run that goes past the last cell stops there.
  draw({0x1A, 0xFF, '#'}, 1999);
  EXPECT_EQ(ch(25, 80), '#');
  EXPECT_EQ(ch(1, 1), '.');
  // A negative start drops what falls before the screen.
  draw({'a', 'b', 'c'}, -2);
  EXPECT_EQ(ch(1, 1), 'c');
  // Rows beyond 25 are simply not there.
  std::vector<uint8_t> rows(40, 0x18);
  rows.push_back('!');
  draw(rows);
  EXPECT_EQ(ch(1, 2), '.');
}

TEST(DrawImage, DataLengthBeyondTheBufferAndShortHeadersAreSafe) {
  start_machine();
  fill_screen('.', 0x07);
  std::vector<uint8_t> img = image(80, 25, {'a', 'b', 'c'});
  img[4] = 0xFF;  // claims 255 bytes
  img[5] = 0x00;
  draw_image(img.data(), img.size(), 0);
  EXPECT_EQ(text_at(1, 1, 4), "abc.");
  // The data length counts: bytes after it are not drawn.
  img = image(80, 25, {'a', 'b', 'c'});
  img[4] = 2;
  fill_screen('.', 0x07);
  draw_image(img.data(), img.size(), 0);
  EXPECT_EQ(text_at(1, 1, 3), "ab.");
  const uint8_t header[] = {80, 0, 25};
  draw_image(header, sizeof header, 0);
  draw_image(nullptr, 0, 0);
  EXPECT_EQ(text_at(1, 1, 3), "ab.");
}

TEST(DrawImage, DrawsInMonochromeTextModeToo) {
  start_machine("mono");
  fill_screen('.', 0x07);
  draw({0x00, 0x17, 'm'});
  EXPECT_EQ(ch(1, 1), 'm');
  EXPECT_EQ(attr(1, 1), 0x70);
  EXPECT_EQ(real_pointer(0xB000, 0)[0], 'm');
}

TEST(DrawImage, UnsupportedVideoModeDrawsNothing) {
  start_machine();
  Registers mode;
  mode.ax = 0x0013;
  call_interrupt(0x10, mode);
  const uint8_t before = real_pointer(0xB800, 0)[0];
  testing::internal::CaptureStdout();
  draw({'a'});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unsupported Video Mode\r\n");
  EXPECT_EQ(real_pointer(0xB800, 0)[0], before);
  // The other services write their cells anyway.
  put_text("p", 1, 1, 0x07);
  EXPECT_EQ(real_pointer(0xB800, 0)[0], 'p');
}

TEST(Screen, ConsoleWriteGoesToStandardOutputUnchangedWhenItIsNoTerminal) {
  // Standard output here is a file or pipe: DOS's console is redirected, so
  // the ANSI text reaches it byte for byte and the screen is left alone.
  start_machine();
  testing::internal::CaptureStdout();
  console_write("\x1b[13H\x1b[0m\r\n\xC9");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\x1b[13H\x1b[0m\r\n\xC9");
  EXPECT_EQ(ch(13, 1), ' ');
}

struct ClassCase {
  const char* setting;
  int display_class;
};

class ClassifyTest : public testing::TestWithParam<ClassCase> {};

TEST_P(ClassifyTest, EachAdapterGetsItsClass) {
  start_machine(GetParam().setting);
  EXPECT_EQ(classify_display(), GetParam().display_class);
}

// Colour: a VGA with an analog colour display (7). Mono: an MDA, 14-line cells
// (1). Hercules: found by its retrace bit (2). 1 and 2 are monochrome classes.
INSTANTIATE_TEST_SUITE_P(Adapters, ClassifyTest,
                         testing::Values(ClassCase{"colour", 7}, ClassCase{"mono", 1},
                                         ClassCase{"hercules", 2}),
                         [](const testing::TestParamInfo<ClassCase>& info) {
                           return std::string(info.param.setting);
                         });

namespace {

// A display BIOS of another make behind interrupt 10h, for the classes the
// emulated adapters do not give: it answers functions 1Ah and 12h as set here.
struct FakeBios {
  bool combination = false;
  uint8_t combination_al = 0;
  uint8_t active = 0;
  bool ega = false;
  uint8_t ega_bh = 0, ega_cl = 0;
};
FakeBios fake;

void fake_int10(Registers& regs) {
  if (regs.ax == 0x1A00) {
    if (fake.combination) {
      set_reg_low(regs.ax, 0x1A);
      set_reg_low(regs.bx, fake.active);
    } else {
      set_reg_low(regs.ax, fake.combination_al);
      set_reg_low(regs.bx, fake.active);
    }
    return;
  }
  if (reg_high(regs.ax) == 0x12 && reg_low(regs.bx) == 0x10) {
    if (fake.ega) {
      regs.bx = make_word(fake.ega_bh, 0x03);
      set_reg_low(regs.cx, fake.ega_cl);
    }
    return;
  }
  builtin_vector(0x10)(regs);
}

}  // namespace

struct FakeCase {
  const char* setting;
  FakeBios bios;
  int display_class;
};

class ClassifyOtherBiosTest : public testing::TestWithParam<FakeCase> {};

TEST_P(ClassifyOtherBiosTest, FollowsTheAnswersOfTheBios) {
  start_machine(GetParam().setting);
  fake = GetParam().bios;
  set_vector(0x10, fake_int10);
  EXPECT_EQ(classify_display(), GetParam().display_class);
  set_vector(0x10, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClassifyOtherBiosTest,
    testing::Values(FakeCase{"colour", {true, 0, 7, false, 0, 0}, 11},  // VGA, monochrome analog, colour port
                    FakeCase{"mono", {true, 0, 7, false, 0, 0}, 6},     // VGA, monochrome analog, mono port
                    FakeCase{"mono", {true, 0, 8, false, 0, 0}, 6},
                    FakeCase{"colour", {true, 0, 4, false, 0, 0}, 3},   // EGA colour: BL - 1
                    FakeCase{"colour", {false, 0, 0, true, 0, 6}, 10},  // EGA, switches 6, colour mode
                    FakeCase{"colour", {false, 0, 0, true, 0, 9}, 5},   // EGA, colour mode
                    FakeCase{"colour", {false, 0, 0, true, 1, 9}, 4},   // EGA, monochrome mode
                    FakeCase{"colour", {false, 0, 0, true, 1, 6}, 3},   // on to the last step: CGA
                    FakeCase{"colour", {false, 0, 0, false, 0, 0}, 3},  // no answers, AL 0: CGA
                    FakeCase{"colour", {false, 1, 0x0B, false, 0, 0}, 8},
                    FakeCase{"colour", {false, 1, 0x02, false, 0, 0}, 9}),
    [](const testing::TestParamInfo<FakeCase>& info) {
      return "Case" + std::to_string(info.index) + "Class" + std::to_string(info.param.display_class);
    });

TEST(Screen, SnowClassWaitsForTheRetraceAndStillWrites) {
  // A CGA (class 3) behind the colour port: every cell write waits for the
  // horizontal retrace on 3DAh, which the emulated status port gives at once.
  start_machine();
  fake = FakeBios{};
  set_vector(0x10, fake_int10);
  ASSERT_EQ(classify_display(), 3);
  put_text("snow", 1, 1, 0x07);
  draw_box(2, 1, 4, 10, 1, 0x07);
  EXPECT_EQ(text_at(1, 1, 4), "snow");
  EXPECT_EQ(ch(2, 1), 0xDA);
  set_vector(0x10, nullptr);
}
