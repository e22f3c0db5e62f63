// edit_field: width, upper case, the backslash rules, the four checks with
// their boxes and tones, and ensure_directory through the drive table.
#include "config_editor/fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "common/screen.h"
#include "config_editor/line_editor.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

const FieldSpec& field_of_item(int item) {
  for (const FieldSpec& f : FieldTable)
    if (f.item == item) return f;
  throw std::logic_error("no such item");
}

std::vector<int> keys_then(std::vector<int> keys, std::initializer_list<int> more) {
  keys.insert(keys.end(), more);
  return keys;
}

TEST(FieldTable, PagesRowsAndLinesAreAsTheFormHasThem) {
  int page1 = 0, page2 = 0;
  std::set<int> lines;
  for (const FieldSpec& f : FieldTable) {
    (f.page == 1 ? page1 : page2)++;
    lines.insert(f.line);
    EXPECT_LE(LabelColumn + int(f.label.size()), ColonColumn) << f.label;
    EXPECT_LE(ValueColumn + f.width - 1, 78) << f.label;
  }
  EXPECT_EQ(page1, Page1Count);
  EXPECT_EQ(page2, Page2Count);
  for (int spare : {11, 13, 23, 32}) EXPECT_FALSE(lines.count(spare)) << spare;
  EXPECT_EQ(lines.size(), 31u);
  EXPECT_EQ(FieldTable[Page1First].item, 1);
  EXPECT_EQ(FieldTable[Page2First].item, 23);
}

TEST(EditField, TrailingBlanksGoAndALongValueIsCutToTheWidth) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text = "a very long sysop name that runs on and on   ";
  type_keys({KeyEnter});
  EXPECT_EQ(edit_field(session, field_of_item(1), text), KeyEnter);
  EXPECT_EQ(text, "A VERY LONG SYSOP NAME TH");
}

TEST(EditField, TheResolutionFieldKeepsLowerCase) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text = "640x480x16";
  type_keys({KeyEnter});
  edit_field(session, field_of_item(35), text);
  EXPECT_EQ(text, "640x480x16");
}

TEST(EditField, BackslashRules) {
  start_editor_machine();
  EditorSession session = test_session();
  struct Case {
    int item;
    std::string typed;
    std::string stored;
  } cases[] = {
      {3, "c:\\bbs\\work\\", "C:\\BBS\\WORK"},
      {6, "c:\\pkware", "C:\\PKWARE\\"},
      {6, "c:\\pkware\\", "C:\\PKWARE\\"},
      {23, "c:\\ad\\", "C:\\AD"},
      {6, "", ""},
  };
  for (const Case& c : cases) {
    std::string text;
    type_keys(keys_then(typed(c.typed), {KeyEnter}));
    edit_field(session, field_of_item(c.item), text);
    EXPECT_EQ(text, c.stored) << c.typed;
  }
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "BBS" / "WORK"));
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "PKWARE"));
  EXPECT_FALSE(std::filesystem::exists(drive_c() / "AD"));
}

TEST(EditField, AShortDirectoryIsRefusedWithTheBoxAndEditedAgain) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text;
  // C:\A, Enter: the box (a key for Press a Key), then Alt+C, C:\AB, Enter.
  type_keys(keys_then(typed("c:\\a"), {KeyEnter, ' ', KeyAltC, 'c', ':', '\\', 'a', 'b', KeyEnter}));
  EXPECT_EQ(edit_field(session, field_of_item(2), text), KeyEnter);
  EXPECT_EQ(text, "C:\\AB");
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "AB"));
  const auto t = tones();
  // The refusal's tone, then the tone of the box that tells C:\AB is created.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], std::make_pair(150, 4));
  EXPECT_EQ(t[1], std::make_pair(150, 4));
}

TEST(EditField, TheErrorBoxNamesTheValueCentred) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text;
  // The box stays on screen until its key; Esc ends the field afterwards.
  // Here the box's key is Esc as well, so after it only the field's Esc ends.
  type_keys({'d', ':', KeyEnter, KeyEsc, KeyEsc});
  edit_field(session, field_of_item(4), text);
  EXPECT_EQ(text, "D:");
  // The box was put away again: the rows it used are as before (blank).
  EXPECT_EQ(screen_text(10, 1, 80), std::string(80, ' '));
  EXPECT_EQ(centred_column(
                std::string(" The WORK Directory (D:) MUST be at least 5 characters in length! ").size()),
            (80 - 66) / 2);
  EXPECT_EQ(centred_column(100), 1);
}

TEST(EditField, EscLeavesAnInvalidDirectoryAsTypedWithoutTheRules) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text;
  type_keys(keys_then(typed("c:\\x\\  "), {KeyEsc}));
  EXPECT_EQ(edit_field(session, field_of_item(3), text), KeyEsc);
  EXPECT_EQ(text, "C:\\X\\");
  EXPECT_TRUE(tones().empty());
}

TEST(EditField, AProgramDirectoryAtTheRootCreatesNothing) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text;
  type_keys({'c', ':', '\\', KeyEnter});
  edit_field(session, field_of_item(8), text);
  EXPECT_EQ(text, "C:\\");
  EXPECT_TRUE(tones().empty());
}

TEST(EditField, AMissingProgramFileIsWarnedAboutAndKept) {
  start_editor_machine();
  EditorSession session = test_session();
  write_c_file("SCAN/SCAN.EXE", "x");
  std::string present = "C:\\SCAN\\SCAN.EXE";
  type_keys({KeyEnter});
  edit_field(session, field_of_item(17), present);
  EXPECT_TRUE(tones().empty());
  std::string missing = "C:\\SCAN\\NONE.EXE";
  type_keys({KeyEnter, ' '});
  edit_field(session, field_of_item(17), missing);
  EXPECT_EQ(missing, "C:\\SCAN\\NONE.EXE");
  ASSERT_EQ(tones().size(), 1u);
  EXPECT_EQ(tones()[0], std::make_pair(150, 4));
}

TEST(EditField, F1ShowsTheFieldsHelpAndEditingResumes) {
  start_editor_machine();
  EditorSession session = test_session("ITEM 1,1\r\nThe name of the operator.\r\n");
  std::string text = "AB";
  // F1, a key for the help, then the edit goes on at the same cell.
  type_keys({KeyRight, KeyF1, ' ', 'x', KeyEnter});
  EXPECT_EQ(edit_field(session, field_of_item(1), text), KeyEnter);
  EXPECT_EQ(text, "AX");
  // The screen is back as before the help (the value in its row).
  EXPECT_EQ(screen_text(3, ValueColumn, 2), "AX");
  EXPECT_EQ(screen_text(11, 3, 10), std::string(10, ' '));
}

TEST(Resolution, TwoLettersXAreAccepted) {
  for (const char* ok : {"", "640x480x256", "640X480X256", "1xx", "xx"})
    EXPECT_TRUE(resolution_accepted(ok)) << ok;
  for (const char* bad : {"640x480", "1024x768x256x1", "640", "x"})
    EXPECT_FALSE(resolution_accepted(bad)) << bad;
}

TEST(Resolution, ARefusalSoundsThreeTonesAndQueuesF1Alone) {
  start_editor_machine();
  type_keys({'a', 'b'});
  refuse_resolution();
  const std::vector<std::pair<int, int>> expected = {{450, 3}, {250, 2}, {80, 2}};
  EXPECT_EQ(tones(), expected);
  EXPECT_EQ(read_key(), KeyF1);
  EXPECT_EQ(read_key(), 0);
}

TEST(EnsureDirectory, EveryLevelIsCreatedBehindABox) {
  start_editor_machine();
  EditorSession session = test_session();
  ensure_directory(session, "C:\\NEW\\SUB\\DIR");
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "NEW" / "SUB" / "DIR"));
  ASSERT_EQ(tones().size(), 1u);
  // An existing directory: no box, no tone; it becomes current on its drive.
  ensure_directory(session, "C:\\NEW\\SUB");
  EXPECT_EQ(tones().size(), 1u);
  // Shorter than 4 characters: nothing at all.
  ensure_directory(session, "C:\\");
  EXPECT_EQ(tones().size(), 1u);
}

// A drive the table does not map holds no directory: no "Created!", but a
// box that says why, and the answer that the directory is not there.
TEST(EnsureDirectory, AnUnmappedDriveIsToldAndNothingIsMade) {
  start_editor_machine();
  EditorSession session = test_session();
  type_keys({' '});
  EXPECT_FALSE(ensure_directory(session, "Q:\\NOWHERE"));
  EXPECT_EQ(tones().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(drive_c() / "NOWHERE"));
  EXPECT_EQ(read_key(), 0);  // the box took its key
  // A file where the directory would be: the same.
  write_c_file("PLAIN", "a file");
  type_keys({' '});
  EXPECT_FALSE(ensure_directory(session, "C:\\PLAIN"));
  EXPECT_TRUE(std::filesystem::is_regular_file(drive_c() / "PLAIN"));
}

// The form does not leave a directory field whose directory cannot be: the
// box, then the field again, until a directory that can be or Esc.
TEST(EditField, ADirectoryThatCannotBeMadeIsEditedAgain) {
  start_editor_machine();
  EditorSession session = test_session();
  std::string text;
  type_keys(keys_then(typed("q:\\vv"), {KeyEnter, ' ', KeyAltC, 'c', ':', '\\', 'v', 'v', KeyEnter}));
  EXPECT_EQ(edit_field(session, field_of_item(5), text), KeyEnter);
  EXPECT_EQ(text, "C:\\VV");
  EXPECT_TRUE(std::filesystem::is_directory(drive_c() / "VV"));
  EXPECT_FALSE(std::filesystem::exists(drive_c() / "Q:"));
  // A program directory likewise.
  std::string program;
  type_keys(keys_then(typed("q:\\pk"), {KeyEnter, ' ', KeyEsc}));
  EXPECT_EQ(edit_field(session, field_of_item(6), program), KeyEsc);
  EXPECT_EQ(program, "Q:\\PK\\");  // the rule was applied before the box; Esc keeps it
}

TEST(FieldValue, WhatAPassCannotUseIsRefusedOutsideTheForm) {
  const struct {
    int item;
    std::string value;
    const char* words;  // nullptr: accepted
  } cases[] = {
      {3, "C:\\WORK\rX", "control character (code 13)"},
      {18, "/A\n/B", "control character (code 10)"},
      {1, "THE\tSYSOP", "control character (code 9)"},
      {21, "5\x7f", "control character (code 127)"},
      {20, "199207", nullptr},
      {20, "", nullptr},
      {20, "199212", nullptr},
      {20, "1990", "six digits YYYYMM"},
      {20, "ABCDEF", "six digits YYYYMM"},
      {20, "199213", "six digits YYYYMM"},
      {20, "199200", "six digits YYYYMM"},
      {20, "1992071", "longer than the field's 6"},
      {26, std::string(7, '1'), "longer than the field's 6"},
  };
  for (const auto& c : cases) {
    std::string value = c.value;
    const std::string refusal = accept_field_value(field_of_item(c.item), value);
    if (c.words == nullptr)
      EXPECT_EQ(refusal, "") << c.item << " " << c.value;
    else
      EXPECT_NE(refusal.find(c.words), std::string::npos) << c.item << " " << c.value << ": " << refusal;
  }
}

}  // namespace
