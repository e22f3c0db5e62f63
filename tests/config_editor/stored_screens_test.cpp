// The six stored screens as drawn: frame, titles, labels at column 4 with
// their colons at column 45, key hints, shadows, in both schemes.
#include "config_editor/stored_screens.h"

#include <gtest/gtest.h>

#include "config_editor/field_table.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

constexpr uint8_t Untouched = 0xFE;  // in no label

void draw(StoredScreen screen, bool monochrome) {
  start_editor_machine(monochrome ? "mono" : "colour");
  fill_screen(Untouched, 0x5A);
  draw_stored_screen(screen, monochrome);
}

void expect_frame(const char* what) {
  EXPECT_EQ(screen_char(1, 2), 0xDA) << what;
  EXPECT_EQ(screen_char(1, 79), 0xBF) << what;
  EXPECT_EQ(screen_char(24, 2), 0xC0) << what;
  EXPECT_EQ(screen_char(24, 79), 0xD9) << what;
  EXPECT_EQ(screen_char(12, 2), 0xB3) << what;
  EXPECT_EQ(screen_char(12, 79), 0xB3) << what;
  EXPECT_EQ(screen_char(1, 10), 0xC4) << what;
  EXPECT_EQ(screen_char(12, 1), ' ') << what;
}

void expect_labels(int page, bool monochrome) {
  for (const FieldSpec& f : FieldTable) {
    if (f.page != page) continue;
    std::string label(f.label);
    if (monochrome && f.item == 15) label = "Path & Name of TDCHECK.EXE";
    if (monochrome && f.item == 35) label = "Minimum GIF Resolution Allowed (See help)";
    EXPECT_EQ(screen_text(f.row, LabelColumn, int(label.size())), label);
    EXPECT_EQ(screen_char(f.row, ColonColumn), ':') << label;
    EXPECT_EQ(screen_text(f.row, ValueColumn, 30), std::string(30, ' ')) << label;
    EXPECT_EQ(screen_attribute(f.row, LabelColumn), monochrome ? 0x07 : 0x70) << label;
  }
}

TEST(StoredScreens, ColourPagesFillTheScreen) {
  for (int page : {1, 2}) {
    draw(page == 1 ? StoredScreen::page1 : StoredScreen::page2, false);
    expect_frame("colour");
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_NE(screen_char(row, column), Untouched) << row << "," << column;
    EXPECT_EQ(screen_text(1, 30, 22), "SIFTGATE CONFIGURATION");
    EXPECT_EQ(screen_attribute(1, 30), 0x38);
    EXPECT_EQ(screen_attribute(1, 51), 0x38);
    EXPECT_EQ(screen_char(1, 53), 0xDC);
    for (int column = 30; column <= 53; ++column) EXPECT_EQ(screen_char(2, column), 0xDF) << column;
    EXPECT_EQ(screen_text(2, 65, 11), page == 1 ? "Page 1 of 2" : "Page 2 of 2");
    EXPECT_EQ(screen_attribute(2, 65), 0x71);
    // Interior and the frame's lines.
    EXPECT_EQ(screen_attribute(12, 30), 0x70);
    EXPECT_EQ(screen_attribute(1, 10), 0x7F);
    EXPECT_EQ(screen_attribute(12, 2), 0x7F);
    EXPECT_EQ(screen_attribute(12, 79), 0x70);
    EXPECT_EQ(screen_attribute(24, 50), 0x70);
    // Key hints in row 24 with their shadows.
    EXPECT_EQ(screen_text(24, 8, 11), "<F1> = Help");
    EXPECT_EQ(screen_text(24, 34, 12), "<ESC> = Exit");
    EXPECT_EQ(screen_text(24, 56, 18), "<F2> = Toggle Page");
    EXPECT_EQ(screen_attribute(24, 9), 0x2E);
    EXPECT_EQ(screen_attribute(24, 15), 0x2F);
    EXPECT_EQ(screen_char(24, 19), 0xDC);
    EXPECT_EQ(screen_char(25, 9), 0xDF);
    EXPECT_EQ(screen_char(25, 19), 0xDF);
    EXPECT_EQ(screen_char(25, 8), ' ');
    expect_labels(page, false);
  }
}

TEST(StoredScreens, MonochromePagesLeaveColumn80AndRow25) {
  for (int page : {1, 2}) {
    draw(page == 1 ? StoredScreen::page1 : StoredScreen::page2, true);
    expect_frame("mono");
    for (int row = 1; row <= 24; ++row) {
      EXPECT_NE(screen_char(row, 79), Untouched);
      EXPECT_EQ(screen_char(row, 80), Untouched);
    }
    EXPECT_EQ(screen_text(25, 1, 80), std::string(80, char(Untouched)));
    EXPECT_EQ(screen_char(1, 28), 0xB4);
    EXPECT_EQ(screen_char(1, 53), 0xC3);
    EXPECT_EQ(screen_text(1, 30, 22), page == 1 ? "SIFTGATE CONFIGURATION" : "PCBSGT - CONFIGURATION");
    EXPECT_EQ(screen_attribute(1, 30), 0x70);
    EXPECT_EQ(screen_attribute(1, 28), 0x07);
    EXPECT_EQ(screen_attribute(2, 65), 0x0F);
    EXPECT_EQ(screen_text(24, 9, 11), "<F1> = Help");
    EXPECT_EQ(screen_text(24, 35, 12), "<ESC> = Exit");
    EXPECT_EQ(screen_text(24, 55, 18), "<F2> = Toggle Page");
    EXPECT_EQ(screen_attribute(24, 9), 0x07);   // <
    EXPECT_EQ(screen_attribute(24, 10), 0x0F);  // F
    EXPECT_EQ(screen_attribute(24, 14), 0x07);  // =
    EXPECT_EQ(screen_attribute(24, 16), 0x0F);  // Help
    expect_labels(page, true);
  }
}

TEST(StoredScreens, HelpHeadersWriteOnlyTheirRows) {
  for (bool monochrome : {false, true}) {
    draw(StoredScreen::help_header, monochrome);
    EXPECT_EQ(screen_char(2, 25), 0xDA);
    EXPECT_EQ(screen_char(4, 55), 0xD9);
    EXPECT_EQ(screen_text(3, 27, 27), "SIFTGATE CONFIGURATION HELP");
    EXPECT_EQ(screen_attribute(3, 27), monochrome ? 0x70 : 0x1E);
    EXPECT_EQ(screen_attribute(2, 30), monochrome ? 0x07 : 0x1D);
    const int press_row = monochrome ? 25 : 24;
    EXPECT_EQ(screen_text(press_row, 35, 11), "Press a Key");
    EXPECT_EQ(screen_attribute(press_row, 35), monochrome ? 0x70 : 0x71);
    for (int row : {1, 6, 12, 23})
      EXPECT_EQ(screen_text(row, 1, 80), std::string(80, char(Untouched))) << row;
    EXPECT_EQ(screen_char(2, 60), Untouched);
    EXPECT_EQ(screen_char(press_row, 50), Untouched);
    if (!monochrome) {
      EXPECT_EQ(screen_char(3, 57), 0xDB);
      EXPECT_EQ(screen_char(4, 58), 0xDB);
      EXPECT_EQ(screen_char(5, 26), 0xDB);
      EXPECT_EQ(screen_char(5, 58), 0xDB);
      EXPECT_EQ(screen_attribute(5, 40), 0x00);
      EXPECT_EQ(screen_char(5, 59), Untouched);
    }
  }
}

TEST(StoredScreens, HeadersDeclareTheScreenAndTheirLength) {
  for (StoredScreen s : {StoredScreen::page1, StoredScreen::page2, StoredScreen::help_header})
    for (bool monochrome : {false, true}) {
      const StoredImage image = stored_screen(s, monochrome);
      ASSERT_GE(image.size, 6u);
      EXPECT_EQ(image.bytes[0] | image.bytes[1] << 8, 80);
      EXPECT_EQ(image.bytes[2] | image.bytes[3] << 8, 25);
      EXPECT_EQ(size_t(image.bytes[4] | image.bytes[5] << 8), image.size - 6);
      EXPECT_LT(image.size, 2000u);  // run-length encoded, not cell by cell
    }
}

}  // namespace
