// Stage 1 with real child runs: a passing test is followed by the extraction in
// the work directory whatever that returns; a failing one files the report in
// the reject listing, moves the upload to holding and ends the program.
#include <gtest/gtest.h>

#include "platform/dos_files.h"
#include "tester/pipeline/test_and_extract.h"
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
  state.end_kind = 1;
  return state;
}

}  // namespace

TEST(TestAndExtract, PassedTestIsFollowedByTheExtractionInTheWorkDirectory) {
  Board board;
  board.script("BIN\\TEST.EXE", "[ \"$1 $2\" = \"-t C:\\\\UP\\\\DEMO.ZIP\" ] || exit 9; exit 0");
  board.script("BIN\\EXTRACT.EXE", "echo \"$*\" > args.txt; exit 3");
  RunState state = stage_state(board, "DEMO.ZIP");
  ASSERT_EQ(dos_chdir("C:\\SGTWORK"), dos_ok);
  test_and_extract(state);
  // The extraction's result is kept but not judged: the stage returned.
  EXPECT_EQ(state.result_code, 3);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(board.read("SGTWORK\\args.txt"), "-o -d C:\\UP\\DEMO.ZIP\n");
  EXPECT_TRUE(board.exists("UP\\DEMO.ZIP"));
  EXPECT_FALSE(board.exists("PCB\\REJECTS.TXT"));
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
    EXPECT_EXIT(test_and_extract(state), testing::ExitedWithCode(0), "") << c.name;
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
