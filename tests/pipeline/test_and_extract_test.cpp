// The integrity test and extraction with real child runs: a passing test is followed by the extraction in
// the work directory; a failing test, or an extraction that fails, files the
// report in the reject listing, moves the upload to holding and returns the
// pass's ending, whose outcome says so.
#include "tester/pipeline/test_and_extract.h"

#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tester/callerio/renderer.h"
#include "tests/support/exec_board.h"

using exec_board::Board;

namespace {

RunState stage_state(const Board& board, const std::string& upload_name) {
  board.write("PCB\\UPDESC", "                              a description\r\n");
  board.write("UP\\" + upload_name, "not really an archive");
  board.write("SGTWORK\\KEEP", "");
  board.write("HOLD\\KEEP", "");
  RunState state;
  state.config.node_dir = "C:\\PCB";
  state.config.work_dir = "C:\\SGTWORK";
  state.config.holding_dir = "C:\\HOLD";
  state.config.reject_listing = "C:\\PCB\\REJECTS.TXT";
  state.updesc_path = "C:\\PCB\\UPDESC";
  state.upload_dir = "C:\\UP\\";
  state.upload_name = upload_name;
  state.test_file = "C:\\UP\\" + upload_name;
  state.test_command = "C:\\BIN\\TEST.EXE -t ";
  state.extract_command = "C:\\BIN\\EXTRACT.EXE -o -d ";
  state.shell_prefix = "Z:\\COMMAND.COM /C ";
  state.caller_name = "JOHN Q PUBLIC";
  state.end_kind = EndRan;
  return state;
}

// The screen's text, row after row.
std::string screen_text() {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column)
      text +=
          static_cast<char>(real_read_byte(video_segment(), static_cast<uint16_t>((row * 80 + column) * 2)));
    text += '\n';
  }
  return text;
}

// The screen as it stood at each child's termination on the interrupt 21h
// chain, that is while the stage waited for that child.
struct ScreensAtTermination {
  static inline std::vector<std::string> screens;
  static inline InterruptHandler saved = nullptr;
  static void hook(Registers& regs) {
    if (reg_high(regs.ax) == 0x4C) screens.push_back(screen_text());
    saved(regs);
  }
  ScreensAtTermination() {
    screens.clear();
    saved = get_vector(0x21);
    set_vector(0x21, hook);
  }
  ~ScreensAtTermination() { set_vector(0x21, saved); }
};

bool shows(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

}  // namespace

TEST(TestAndExtract, PassedTestIsFollowedByTheExtractionInTheWorkDirectory) {
  Board board;
  board.script("BIN\\TEST.EXE", "[ \"$1 $2\" = \"-t C:\\\\UP\\\\DEMO.ZIP\" ] || exit 9; exit 0");
  board.script("BIN\\EXTRACT.EXE", "echo \"$*\" > args.txt; exit 0");
  RunState state = stage_state(board, "DEMO.ZIP");
  ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
  {
    renderer_init();
    state.caller_ansi = true;  // the fields of the status screen
    ScreensAtTermination during;
    EXPECT_FALSE(test_and_extract(state).has_value());
    // The test runs under its function line; the extraction under its own,
    // with the test's outcome on the status line; the extraction's outcome
    // stays.
    ASSERT_EQ(during.screens.size(), 2u);
    EXPECT_TRUE(shows(during.screens[0], "Testing archive for integrity")) << during.screens[0];
    EXPECT_TRUE(shows(during.screens[1], "Uncompressing File")) << during.screens[1];
    EXPECT_TRUE(shows(during.screens[1], "Archive Integrity Check Successful")) << during.screens[1];
    EXPECT_TRUE(shows(screen_text(), "Files Uncompressed Successfully")) << screen_text();
  }
  EXPECT_EQ(state.result_code, 0);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(board.read("SGTWORK\\args.txt"), "-o -d C:\\UP\\DEMO.ZIP\n");
  EXPECT_TRUE(board.exists("UP\\DEMO.ZIP"));
  EXPECT_FALSE(board.exists("PCB\\REJECTS.TXT"));
  EXPECT_FALSE(board.exists("PCB\\PCBFAIL.TXT"));
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

// An extraction that reports a failure after a passed test (the drive full,
// the extraction limits, members that could only be links) holds the upload
// like a damaged archive: the later stages would see only part of it.
TEST(TestAndExtract, FailedExtractionGoesToHoldingAndEndsThePass) {
  Board board;
  board.script("BIN\\TEST.EXE", "exit 0");
  board.script("BIN\\EXTRACT.EXE", "touch part; exit 3");
  RunState state = stage_state(board, "DEMO.ZIP");
  ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
  // The pass ends here: the stage returns its ending.
  EXPECT_TRUE(test_and_extract(state).has_value());
  EXPECT_TRUE(board.exists("HOLD\\DEMO.ZIP"));
  EXPECT_FALSE(board.exists("UP\\DEMO.ZIP"));
  EXPECT_TRUE(board.exists("PCB\\PCBFAIL.TXT"));
  EXPECT_FALSE(board.exists("PCB\\PCBPASS.TXT"));
  const std::string indent(31, ' ');
  const std::string report = indent + "| (DEMO.ZIP) has failed integrity testing\r\n" + indent +
                             "| and has been moved to the holding directory.\r\n";
  const std::string listing = board.read("PCB\\REJECTS.TXT");
  ASSERT_GE(listing.size(), report.size());
  EXPECT_EQ(listing.substr(listing.size() - report.size()), report);
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

TEST(TestAndExtract, FailedTestGoesToHoldingAndEndsThePass) {
  const std::string indent(31, ' ');
  struct Case {
    const char* name;
    bool uploaded_by;
    std::string report;
  } cases[] = {
      {"DEMO.ZIP", false,
       indent + "| (DEMO.ZIP) has failed integrity testing\r\n" + indent +
           "| and has been moved to the holding directory.\r\n"},
      {"TWELVE12.ZIP", true,
       indent + "| (TWELVE12.ZIP) has failed integrity testing\r\n" + indent +
           "| and has been moved to the holding directory.\r\n" + indent + "| Uploaded By:JOHN Q PUBLIC\r\n"},
  };
  for (const Case& c : cases) {
    Board board;
    board.script("BIN\\TEST.EXE", "exit 1");
    board.script("BIN\\EXTRACT.EXE", "touch extracted; exit 0");
    RunState state = stage_state(board, c.name);
    state.uploaded_by_flag = c.uploaded_by;
    ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
    const StageEnd ending = test_and_extract(state);
    ASSERT_TRUE(ending.has_value()) << c.name;
    // The outcome as the program that ran the pass gets it, without a look
    // at the disk.
    const Outcome& outcome = ending->outcome();
    EXPECT_EQ(outcome.verdict, Verdict::Rejected) << c.name;
    EXPECT_EQ(outcome.reason, Reason::Damaged) << c.name;
    EXPECT_EQ(outcome.path, board.host(std::string("HOLD\\") + c.name).string()) << c.name;
    EXPECT_EQ(outcome.name, c.name);
    ASSERT_GE(outcome.report.size(), 2u) << c.name;
    EXPECT_EQ(outcome.report[0], std::string("(") + c.name + ") has failed integrity testing");
    EXPECT_EQ(outcome.report[1], "and has been moved to the holding directory.");
    EXPECT_TRUE(board.exists(std::string("HOLD\\") + c.name)) << c.name;
    EXPECT_FALSE(board.exists(std::string("UP\\") + c.name)) << c.name;
    EXPECT_TRUE(board.exists("PCB\\PCBFAIL.TXT")) << c.name;
    EXPECT_FALSE(board.exists("SGTWORK\\extracted")) << "no extraction after a failed test";
    const std::string listing = board.read("PCB\\REJECTS.TXT");
    ASSERT_GE(listing.size(), c.report.size()) << c.name;
    EXPECT_EQ(listing.substr(listing.size() - c.report.size()), c.report) << c.name;
    ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
  }
}
