// The driver: the configuration path, start-up, navigation between the
// fields and pages with the NONE rule, the save prompt and the exit screen.
#include "config_editor/driver.h"

#include <gtest/gtest.h>

#include "common/screen.h"
#include "config_editor/line_editor.h"
#include "platform/host_files.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

TEST(ConfigPath, FromTheCommandTail) {
  struct Case {
    const char* tail;
    const char* start;
    const char* path;
  } cases[] = {
      {"", "C:\\BBS", "C:\\BBS\\SGT.CFG"},
      {" \t ", "C:\\", "C:\\SGT.CFG"},
      {" CFG\\SGT.CFG", "C:\\BBS", "C:\\BBS\\CFG\\SGT.CFG"},
      {" D:\\BBS\\SGT.CFG", "C:\\BBS", "D:\\BBS\\SGT.CFG"},
      {" my.cfg  ", "C:\\BBS", "C:\\BBS\\my.cfg"},
      {" \\PCB\\SGT.CFG", "D:\\BBS", "D:\\PCB\\SGT.CFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(config_path_of_tail(c.tail, c.start), c.path) << c.tail;
}

TEST(DisplayClass, MonochromeClasses) {
  for (int c = 1; c <= 11; ++c)
    EXPECT_EQ(monochrome_display(c), c == 1 || c == 2 || c == 4 || c == 6 || c == 8) << c;
}

TEST(StartEditor, ReadsTheFileSetsLine32AndTrimsTheName) {
  start_editor_machine();
  std::string text;
  for (int i = 1; i <= 35; ++i) text += (i == 33 ? "sysop name   " : "L" + std::to_string(i)) + "\r\n";
  write_c_file("BBS/SGT.CFG", text);
  EditorSession session;
  type_keys({' '});  // for the introduction
  start_editor(session, " BBS\\SGT.CFG");
  EXPECT_EQ(session.config_path, "C:\\BBS\\SGT.CFG");
  EXPECT_EQ(session.start_directory, "C:\\");
  EXPECT_EQ(session.lines[0], "L1");
  EXPECT_EQ(session.lines[31], "000");
  EXPECT_EQ(session.lines[32], "sysop name");
  EXPECT_EQ(session.lines[34], "L35");
  EXPECT_FALSE(session.scheme.monochrome);
  // The banner stays above the introduction's rows.
  EXPECT_NE(screen_text(2, 1, 80).find("SiftGate Configuration Editor"), std::string::npos);
}

TEST(StartEditor, MonochromeDisplayGivesTheMonochromeScheme) {
  start_editor_machine("mono");
  EditorSession session;
  type_keys({' '});
  start_editor(session, "");
  EXPECT_TRUE(session.scheme.monochrome);
  EXPECT_EQ(session.scheme.value, 0x07);
  EXPECT_EQ(session.lines[31], "000");
  EXPECT_EQ(session.lines[0], "");
}

EditorSession session_on_page(int page) {
  EditorSession session = test_session();
  session.page = page;
  return session;
}

TEST(PageLoop, UpFromTheFirstFieldIsTheLastAndEnterMovesOn) {
  start_editor_machine();
  EditorSession session = session_on_page(1);
  // Up: to "Accept non ZIP/..." (line 20); Y fills it and moves on to the
  // first field; Esc leaves.
  type_keys({KeyUp, 'y', 'n', 'a', 'm', 'e', KeyEsc});
  page_loop(session);
  EXPECT_EQ(session.lines[19], "Y");
  EXPECT_EQ(session.lines[32], "NAME");
}

TEST(PageLoop, F2ShowsTheOtherPageAtItsFirstField) {
  start_editor_machine();
  EditorSession session = session_on_page(1);
  type_keys({KeyF2, 'a', 'd', KeyEsc});
  page_loop(session);
  EXPECT_EQ(session.page, 2);
  EXPECT_EQ(session.lines[20], "AD");
  EXPECT_EQ(screen_text(2, 65, 11), "Page 2 of 2");
}

TEST(PageLoop, NonePassesByTheConvertOtherFieldBothWays) {
  start_editor_machine();
  EditorSession session = session_on_page(2);
  session.lines[27] = "NONE";
  session.lines[28] = "Y";
  // Down five times to the format (line 28), Enter: line 29 is passed by and
  // set to N; "c" goes into line 30; Up from line 30 comes back to line 28.
  type_keys({KeyDown, KeyDown, KeyDown, KeyDown, KeyDown, KeyEnter, 'c', KeyUp, 'z', 'i', 'p', KeyEsc});
  page_loop(session);
  EXPECT_EQ(session.lines[28], "N");
  EXPECT_EQ(session.lines[29], "C");
  EXPECT_EQ(session.lines[27], "ZIPE");
}

TEST(PageLoop, EscEndsEditingWithoutTheChecks) {
  start_editor_machine();
  EditorSession session = session_on_page(1);
  type_keys({KeyDown, 'c', ':', '\\', 'x', '\\', KeyEsc});
  page_loop(session);
  EXPECT_EQ(session.lines[0], "C:\\X\\");
  EXPECT_TRUE(tones().empty());
}

TEST(SavePrompt, AnswersAndIgnoredKeys) {
  struct Case {
    std::vector<int> keys;
    SaveAnswer answer;
  } cases[] = {
      {{KeyEnter}, SaveAnswer::save},
      {{'s'}, SaveAnswer::save},
      {{KeyEsc}, SaveAnswer::save},
      {{'c'}, SaveAnswer::continue_editing},
      {{'C'}, SaveAnswer::continue_editing},
      {{'a'}, SaveAnswer::abort},
      {{KeyF1, KeyUp, KeyTab, KeyBackspace, 3, 'A'}, SaveAnswer::abort},
  };
  for (const Case& c : cases) {
    start_editor_machine();
    EditorSession session = test_session();
    type_keys(c.keys);
    EXPECT_EQ(save_prompt(session), c.answer);
    EXPECT_EQ(read_key(), 0);
  }
  // The default answer in its attribute after the prompt.
  EXPECT_EQ(screen_text(3, 27, 27), "SIFTGATE CONFIGURATION HELP");
}

TEST(RunEditor, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  start_editor_machine();
  const auto path = write_c_file("FULL/SGT.CFG", "old\r\n");
  host_files_set_write_limit(10);
  EditorSession session;
  // The introduction's key, a name, Esc, Enter to save; the failure's box
  // takes a key, the prompt comes again and "a" leaves without saving.
  type_keys({' ', 'n', KeyEsc, KeyEnter, ' ', 'a'});
  run_editor(session, " FULL\\SGT.CFG");
  host_files_set_write_limit(-1);
  EXPECT_EQ(read_host_file(path), "old\r\n");
  EXPECT_NE(screen_text(11, 24, 32).find("NOT saved"), std::string::npos);
  ASSERT_FALSE(tones().empty());
  EXPECT_EQ(tones().back(), std::make_pair(150, 4));
  // Saved once the disk has room.
  EditorSession again;
  type_keys({' ', 'm', KeyEsc, 's'});
  run_editor(again, " FULL\\SGT.CFG");
  const std::string saved = read_host_file(path);
  EXPECT_EQ(saved.substr(0, 5), "old\r\n");
  EXPECT_NE(saved.find("\r\n000\r\nM\r\n"), std::string::npos);
  EXPECT_NE(screen_text(11, 24, 32).find("Configuration saved"), std::string::npos);
}

TEST(ExitScreen, TheRedBoxTellsTheOutcome) {
  start_editor_machine();
  fill_screen('#', 0x07);
  EditorSession session = test_session();
  session.config_path = "C:\\PCB\\SGT.CFG";
  show_exit_screen(session, true);
  EXPECT_EQ(screen_char(9, 23), 0xDA);
  EXPECT_EQ(screen_char(13, 56), 0xD9);
  EXPECT_EQ(screen_attribute(9, 22), 0x40);
  EXPECT_EQ(screen_attribute(11, 57), 0x40);
  EXPECT_EQ(screen_attribute(9, 40), 0x4C);
  EXPECT_EQ(screen_attribute(12, 23), 0x4C);
  EXPECT_EQ(screen_attribute(13, 40), 0x40);
  EXPECT_EQ(screen_attribute(11, 56), 0x40);
  EXPECT_NE(screen_text(11, 24, 32).find("Configuration saved"), std::string::npos);
  EXPECT_NE(screen_text(12, 24, 32).find("C:\\PCB\\SGT.CFG"), std::string::npos);
  EXPECT_EQ(screen_attribute(11, 30), 0x4F);
  // Everything else is cleared.
  EXPECT_EQ(screen_text(2, 1, 80), std::string(80, ' '));
  EXPECT_EQ(screen_text(20, 1, 80), std::string(80, ' '));
  show_exit_screen(session, false);
  EXPECT_NE(screen_text(11, 24, 32).find("NOT saved"), std::string::npos);
}

}  // namespace
