// Stage 1 with real child runs: a passing test is followed by the extraction in
// the work directory; a failing test, or an extraction that fails, files the
// report in the reject listing, moves the upload to holding and ends the
// program.
#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tester/pipeline/test_and_extract.h"
#include "tests/support/exec_board.h"

using exec_board::Board;

namespace {

// Each KEEP file is empty and there only for its directory: board.write creates missing parents,
// so SGTWORK exists for the later dos_chdir and HOLD for the move. The child programs are not set
// up here; a test must script BIN\TEST.EXE and BIN\EXTRACT.EXE itself.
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
  // The trailing space matters: the path of the upload comes straight after it, so "-o -d "
  // reaches the child as -o -d C:\UP\DEMO.ZIP.
  state.test_command = "C:\\BIN\\TEST.EXE -t ";
  state.extract_command = "C:\\BIN\\EXTRACT.EXE -o -d ";
  state.shell_prefix = "Z:\\COMMAND.COM /C ";
  state.caller_name = "JOHN Q PUBLIC";
  state.end_kind = 1;
  return state;
}

}  // namespace

TEST(TestAndExtract, PassedTestIsFollowedByTheExtractionInTheWorkDirectory) {
  Board board;
  // The four backslashes become two in the script, and the shell's double quotes reduce those to
  // one, so $2 is compared with C:\UP\DEMO.ZIP. Wrong arguments give exit 9, which counts as a
  // failed test and takes the rejection path.
  board.script("BIN\\TEST.EXE", "[ \"$1 $2\" = \"-t C:\\\\UP\\\\DEMO.ZIP\" ] || exit 9; exit 0");
  // args.txt is a relative name, so finding it under SGTWORK also proves which directory the child
  // ran in.
  board.script("BIN\\EXTRACT.EXE", "echo \"$*\" > args.txt; exit 0");
  RunState state = stage_state(board, "DEMO.ZIP");
  ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
  test_and_extract(state);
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
  // The file left behind before exit 3 imitates an extraction that stopped halfway.
  board.script("BIN\\EXTRACT.EXE", "touch part; exit 3");
  RunState state = stage_state(board, "DEMO.ZIP");
  ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
  // EXPECT_EXIT runs the call in a child process, so changes to state never reach this one; the
  // checks below can look only at the files left on the board. The program ends with status 0 even
  // though the upload was refused.
  EXPECT_EXIT(test_and_extract(state), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(board.exists("HOLD\\DEMO.ZIP"));
  EXPECT_FALSE(board.exists("UP\\DEMO.ZIP"));
  EXPECT_TRUE(board.exists("PCB\\PCBFAIL.TXT"));
  EXPECT_FALSE(board.exists("PCB\\PCBPASS.TXT"));
  const std::string indent(31, ' ');
  const std::string report = indent + "| (DEMO.ZIP) has failed integrity testing\r\n" + indent +
                             "| and has been moved to the holding directory.\r\n";
  const std::string listing = board.read("PCB\\REJECTS.TXT");
  // Without this check a short listing would make the subtraction below wrap around and substr
  // throw. Only the tail is compared, so text ahead of the report is left open.
  ASSERT_GE(listing.size(), report.size());
  EXPECT_EQ(listing.substr(listing.size() - report.size()), report);
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

TEST(TestAndExtract, FailedTestGoesToHoldingAndEndsThePass) {
  const std::string indent(31, ' ');
  // The second case sets the uploader flag, which adds a third line with the caller's name, and
  // uses a full eight-character base name.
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
    // A new board for each case starts with no REJECTS.TXT, so one case's report cannot satisfy
    // the next.
    Board board;
    board.script("BIN\\TEST.EXE", "exit 1");
    board.script("BIN\\EXTRACT.EXE", "touch extracted; exit 0");
    RunState state = stage_state(board, c.name);
    state.uploaded_by_flag = c.uploaded_by;
    ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
    EXPECT_EXIT(test_and_extract(state), testing::ExitedWithCode(0), "") << c.name;
    EXPECT_TRUE(board.exists(std::string("HOLD\\") + c.name)) << c.name;
    EXPECT_FALSE(board.exists(std::string("UP\\") + c.name)) << c.name;
    EXPECT_TRUE(board.exists("PCB\\PCBFAIL.TXT")) << c.name;
    // The extraction script would succeed and leave this file if it were started, so its absence
    // shows that the failed test stopped the stage first.
    EXPECT_FALSE(board.exists("SGTWORK\\extracted")) << "no extraction after a failed test";
    const std::string listing = board.read("PCB\\REJECTS.TXT");
    ASSERT_GE(listing.size(), c.report.size()) << c.name;
    EXPECT_EQ(listing.substr(listing.size() - c.report.size()), c.report) << c.name;
    ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
  }
}
