// The help viewer: sections of SGTCFG.HLP, their frame and attributes, the
// three places the file is looked for, the introduction and Press a Key.
#include "config_editor/help_viewer.h"

#include <gtest/gtest.h>

#include "common/screen.h"
#include "config_editor/field_table.h"
#include "config_editor/line_editor.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

TEST(HelpSection, HeaderCountAndLines) {
  const std::string help =
      "intro text\r\nITEM 2,3\r\nfirst line\r\nshort\r\nthird line\r\nITEM 7,  "
      "4\r\na1234\r\nb12345\r\nc\r\nd123456\r\n";
  HelpSection two = find_help_section(help, 2);
  ASSERT_TRUE(two.found);
  EXPECT_EQ(two.count, 3);
  EXPECT_EQ(two.lines, (std::vector<std::string>{"first line", "short", "third line"}));
  HelpSection seven = find_help_section(help, 7);
  EXPECT_EQ(seven.count, 4);
  EXPECT_EQ(seven.lines.size(), 4u);
  EXPECT_FALSE(find_help_section(help, 9).found);
}

TEST(HelpSection, TheFirstOccurrenceWinsSoItem12BeforeItem1Shadows1) {
  const std::string help = "ITEM 12,1\r\ntwelve text\r\nITEM 1,1\r\none text\r\n";
  EXPECT_EQ(find_help_section(help, 1).lines, std::vector<std::string>{"twelve text"});
}

TEST(HelpSection, DamagedFilesGiveWhatIsThere) {
  // No comma after the header: no section.
  EXPECT_FALSE(find_help_section("ITEM 3 without a comma", 3).found);
  // A count that runs past the end: the missing lines are empty.
  HelpSection past = find_help_section("ITEM 4,9999\r\nonly line", 4);
  EXPECT_EQ(past.count, 9999);
  ASSERT_EQ(past.lines.size(), size_t(MaxHelpLines));
  EXPECT_EQ(past.lines[0], "only line");
  EXPECT_EQ(past.lines[1], "");
  // A count that is no number, or negative: nothing to show.
  EXPECT_EQ(find_help_section("ITEM 5,xy\r\nline\r\n", 5).count, 0);
  EXPECT_EQ(find_help_section("ITEM 5,-3\r\nline\r\n", 5).count, 0);
  // No line end after the comma at all.
  EXPECT_EQ(find_help_section("ITEM 6,2", 6).lines, (std::vector<std::string>{"", ""}));
  // A line of a megabyte is cut to the frame.
  HelpSection wide = find_help_section("ITEM 8,1\r\n" + std::string(1 << 20, 'w'), 8);
  EXPECT_EQ(wide.lines[0], std::string(MaxHelpLineLength, 'w'));
}

TEST(ShippedHelp, EveryFieldHasItsOwnSectionThatFitsTheFrame) {
  const std::string help = read_host_file(std::string(SGT_SOURCE_DIR) + "/config_editor/SGTCFG.HLP");
  for (const FieldSpec& field : FieldTable) {
    const std::string header = "ITEM " + std::to_string(field.item) + ",";
    const size_t at = help.find(header);
    ASSERT_NE(at, std::string::npos) << field.label;
    // The first "ITEM n" in the file is this field's own header.
    EXPECT_EQ(help.find("ITEM " + std::to_string(field.item)), at) << field.label;
    EXPECT_TRUE(at == 0 || help.compare(at - 2, 2, "\r\n") == 0) << field.label;
    const HelpSection section = find_help_section(help, field.item);
    EXPECT_GE(section.count, 2) << field.label;
    EXPECT_LE(section.count, MaxHelpLines) << field.label;
    // The section names its field; no line runs past the frame.
    EXPECT_NE(section.lines[0].find(std::string(field.label.substr(0, 20))), std::string::npos)
        << field.label;
    size_t line_end = help.find("\r\n", at);
    for (int i = 0; i < section.count; ++i) {
      const size_t next = help.find("\r\n", line_end + 2);
      ASSERT_NE(next, std::string::npos);
      EXPECT_LE(next - line_end - 2, MaxHelpLineLength) << field.label << " line " << i + 1;
      line_end = next;
    }
  }
  EXPECT_EQ(help.find('\n'), help.find("\r\n") + 1);  // CR LF line ends
}

TEST(ShowHelp, FrameLinesAndAttributes) {
  start_editor_machine();
  fill_screen(' ', 0x07);
  EditorSession session = test_session("ITEM 2,3\r\nfirst line\r\nshort\r\nthird line\r\n");
  type_keys({' '});
  show_help(session, 2);
  EXPECT_EQ(read_key(), 0);  // the key was taken
  // Style 4 frame from row 10, column 2 to row 14, column 79.
  EXPECT_EQ(screen_char(10, 2), 0xD6);
  EXPECT_EQ(screen_char(10, 79), 0xB7);
  EXPECT_EQ(screen_char(14, 2), 0xD3);
  EXPECT_EQ(screen_char(14, 79), 0xBD);
  EXPECT_EQ(screen_char(12, 2), 0xBA);
  EXPECT_EQ(screen_char(10, 40), 0xC4);
  EXPECT_EQ(screen_attribute(10, 2), 0x71);
  EXPECT_EQ(screen_text(11, 3, 10), "first line");
  EXPECT_EQ(screen_text(12, 3, 5), "     ");  // 5 characters or fewer: an empty row
  EXPECT_EQ(screen_text(13, 3, 10), "third line");
  for (int row = 11; row <= 13; ++row) {
    EXPECT_EQ(screen_attribute(row, 3), 0x70);
    EXPECT_EQ(screen_attribute(row, 78), 0x70);
  }
  EXPECT_EQ(screen_attribute(15, 3), 0x07);
  // The help header above it.
  EXPECT_EQ(screen_text(3, 27, 27), "SIFTGATE CONFIGURATION HELP");
  EXPECT_EQ(cursor_shape() & 0x2000, 0);  // visible again
}

TEST(ShowHelp, ALongSectionStopsAboveRow24) {
  start_editor_machine();
  fill_screen(' ', 0x07);
  std::string help = "ITEM 9,20\r\n";
  for (int i = 0; i < 20; ++i) help += "help line " + std::to_string(i) + "\r\n";
  EditorSession session = test_session(help);
  type_keys({' '});
  show_help(session, 9);
  EXPECT_EQ(screen_char(23, 2), 0xD3);
  EXPECT_EQ(screen_text(22, 3, 11), "help line 1");
  EXPECT_EQ(screen_text(24, 35, 11), "Press a Key");
}

TEST(ShowHelp, AnItemWithoutASectionWaitsForNoKey) {
  start_editor_machine();
  EditorSession session = test_session("nothing here");
  type_keys({'k'});
  show_help(session, 3);
  EXPECT_EQ(read_key(), 'k');
}

TEST(LoadHelp, BesideTheConfigurationFirstThenStartThenProgramDirectory) {
  start_editor_machine();
  write_c_file("CFG/SGTCFG.HLP", "beside the configuration");
  write_c_file("START/SGTCFG.HLP", "in the start directory");
  write_c_file("PROG/SGTCFG.HLP", "beside the program");
  EXPECT_EQ(load_help("C:\\CFG\\SGT.CFG", "C:\\START", "C:\\PROG"), "beside the configuration");
  EXPECT_EQ(load_help("C:\\OTHER\\SGT.CFG", "C:\\START", "C:\\PROG"), "in the start directory");
  EXPECT_EQ(load_help("C:\\OTHER\\SGT.CFG", "C:\\", "C:\\PROG"), "beside the program");
  EXPECT_TRUE(tones().empty());
}

TEST(LoadHelp, NoFileGivesOneBellAndNoSections) {
  start_editor_machine();
  EXPECT_EQ(load_help("C:\\OTHER\\SGT.CFG", "C:\\", ""), "");
  EXPECT_EQ(load_help("C:\\OTHER\\SGT.CFG", "C:\\", "C:\\MISSING"), "");
  ASSERT_EQ(tones().size(), 2u);  // the BIOS bell each time
}

TEST(Intro, TextsThenPressAKeyThenTheRowsAreCleared) {
  start_editor_machine();
  fill_screen('#', 0x07);
  type_keys({'x'});
  show_intro();
  // After its key, press_a_key clears rows 5-24; rows 1-4 and 25 stay.
  EXPECT_EQ(screen_text(8, 1, 10), std::string(10, ' '));
  EXPECT_EQ(screen_attribute(8, 1), 0x0F);
  EXPECT_EQ(screen_text(4, 1, 3), "###");
  EXPECT_EQ(screen_text(25, 1, 3), "###");
  EXPECT_EQ(read_key(), 0);
}

TEST(PressAKey, TwoRowsBelowTheCursorAtColumn33) {
  start_editor_machine();
  set_cursor(14, 1, CursorHidden);
  type_keys({'x'});
  press_a_key();
  EXPECT_EQ(cursor_row(), 16);
  EXPECT_EQ(cursor_shape() & 0x2000, 0);
}

}  // namespace
