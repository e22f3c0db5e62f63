// run_command end to end inside the process: the frame and window around a
// real child run through Z:\COMMAND.COM, the results on the shell path, the
// shell that cannot be started, and the swap choice's split.
#include "tester/runner/run_command.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/cpu.h"
#include "platform/host_files.h"
#include "platform/host_signals.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/video.h"
#include "tester/callerio/serial.h"
#include "tester/pipeline/board_limits.h"
#include "tests/support/exec_board.h"
#include "tests/support/pty_line.h"

using exec_board::Board;

namespace {

uint8_t cell_char(int row, int column) {
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
}
uint8_t cell_attribute(int row, int column) {
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}

void fill_screen() {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const uint16_t offset = static_cast<uint16_t>(((r - 1) * 80 + c - 1) * 2);
      real_write_byte(video_segment(), offset, 'x');
      real_write_byte(video_segment(), static_cast<uint16_t>(offset + 1), 0x17);
    }
}

// The screen as it stood when the child's termination passed the interrupt 21h
// chain, that is while the frame and the window were up.
struct ScreenAtTermination {
  static inline std::vector<uint8_t> cells;
  static inline InterruptHandler saved = nullptr;
  static void hook(Registers& regs) {
    if (reg_high(regs.ax) == 0x4C && cells.empty()) {
      const uint8_t* video = real_pointer(video_segment(), 0);
      cells.assign(video, video + 80 * 25 * 2);
    }
    saved(regs);
  }
  ScreenAtTermination() {
    cells.clear();
    saved = get_vector(0x21);
    set_vector(0x21, hook);
  }
  ~ScreenAtTermination() { set_vector(0x21, saved); }
  uint8_t ch(int row, int column) const { return cells.at(size_t(((row - 1) * 80 + column - 1) * 2)); }
  uint8_t attribute(int row, int column) const {
    return cells.at(size_t(((row - 1) * 80 + column - 1) * 2 + 1));
  }
};

RunState shell_state() {
  RunState state;
  state.config.swap_enabled = false;
  state.config.node_dir = "C:\\PCB";
  state.shell_prefix = "Z:\\COMMAND.COM /C ";
  return state;
}

}  // namespace

TEST(RunCommand, ResultsOnTheShellPath) {
  Board board;
  board.script("BIN\\CODE.EXE", "exit $1");
  RunState state = shell_state();
  struct Case {
    const char* command_line;
    int expected;
  } cases[] = {
      {"C:\\BIN\\CODE.EXE 0", 0}, {"C:\\BIN\\CODE.EXE 1", 1}, {"C:\\BIN\\CODE.EXE 200", 200},
      {"C:\\BIN\\NOSUCH.EXE", 2}, {"C:\\BIN\\CODE.EXE 0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run_command(state, c.command_line), c.expected) << c.command_line;
}

TEST(RunCommand, FramesTheRunAndBlanksTheRowsAfterwards) {
  Board board;
  board.script("BIN\\TALK.EXE", "i=1; while [ $i -le 9 ]; do echo \"output line $i\"; i=$((i+1)); done");
  RunState state = shell_state();
  fill_screen();
  ScreenAtTermination during;
  EXPECT_EQ(run_command(state, "C:\\BIN\\TALK.EXE"), 0);
  ASSERT_FALSE(during.cells.empty());
  // Double-line frame over rows 18-25 in 71h.
  EXPECT_EQ(during.ch(18, 1), 0xC9);
  EXPECT_EQ(during.ch(18, 40), 0xCD);
  EXPECT_EQ(during.ch(18, 80), 0xBB);
  EXPECT_EQ(during.ch(21, 1), 0xBA);
  EXPECT_EQ(during.ch(21, 80), 0xBA);
  EXPECT_EQ(during.ch(25, 1), 0xC8);
  EXPECT_EQ(during.ch(25, 80), 0xBC);
  EXPECT_EQ(during.attribute(25, 40), 0x71);
  // The last lines of the child's output inside, yellow on black.
  const std::string expected = "output line 9";
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(during.ch(24, int(2 + i)), uint8_t(expected[i]));
  EXPECT_EQ(during.ch(19, 2), 'o');
  EXPECT_EQ(during.ch(19, 14), '4');
  EXPECT_EQ(during.attribute(19, 2), 0x0E);
  for (int r = 1; r <= 17; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(during.ch(r, c), 'x') << r << "," << c;
  // Afterwards rows 18-25 are blank in 07h; rows 1-17 are as they were.
  for (int r = 18; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(cell_char(r, c), ' ') << r << "," << c;
      ASSERT_EQ(cell_attribute(r, c), 0x07) << r << "," << c;
    }
  for (int r = 1; r <= 17; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(cell_char(r, c), 'x') << r << "," << c;
}

TEST(RunCommand, ShellThatCannotBeStartedIsAFailure) {
  Board board;
  board.script("BIN\\CODE.EXE", "exit $1");
  RunState state = shell_state();
  // A good run first, so the catcher holds 0 from it.
  ASSERT_EQ(run_command(state, "C:\\BIN\\CODE.EXE 0"), 0);
  setenv("COMSPEC", "C:\\NOSHELL\\COMMAND.COM", 1);
  EXPECT_GT(run_command(state, "C:\\BIN\\CODE.EXE 0"), 0);
  setenv("COMSPEC", "C:\\BIN\\NOSHELL.COM", 1);
  EXPECT_EQ(run_command(state, "C:\\BIN\\CODE.EXE 0"), 2);
  setenv("COMSPEC", "", 1);
  EXPECT_GT(run_command(state, "C:\\BIN\\CODE.EXE 0"), 0);
  unsetenv("COMSPEC");
  // The catcher that stayed armed catches the next run's code.
  EXPECT_EQ(run_command(state, "C:\\BIN\\CODE.EXE 3"), 3);
}

TEST(RunCommand, BatchFileThroughTheShellPrefixWithRedirection) {
  Board board;
  board.script("BIN\\UPPER.EXE", "tr a-z A-Z; exit 4");
  board.write("PCB\\IN.TXT", "comment\n");
  board.write("PCB\\SGTCMT.BAT", "C:\\BIN\\UPPER.EXE < C:\\PCB\\IN.TXT > C:\\PCB\\OUT.TXT\r\n");
  RunState state = shell_state();
  EXPECT_EQ(run_command(state, state.shell_prefix + "C:\\PCB\\SGTCMT.BAT"), 4);
  EXPECT_EQ(board.read("PCB\\OUT.TXT"), "COMMENT\n");
}

TEST(RunCommand, HungChildIsEndedAfterTheTimeLimit) {
  Board board;
  board.script("BIN\\HANG.EXE", "sleep 60");
  RunState state = shell_state();
  setenv("SGT_CHILD_TIMEOUT", "1", 1);
  EXPECT_GT(run_command(state, "C:\\BIN\\HANG.EXE"), 0);
  unsetenv("SGT_CHILD_TIMEOUT");
}

TEST(RunCommand, SwapChoiceSplitsTheCommandLine) {
  struct Case {
    const char* line;
    const char* program;
    const char* arguments;
  } cases[] = {
      {"C:\\PKWARE\\PKUNZIP.EXE -t C:\\UP\\A.ZIP", "C:\\PKWARE\\PKUNZIP.EXE", "-t C:\\UP\\A.ZIP"},
      // ".EXE" in a directory name comes first.
      {"C:\\X.EXE\\ARJ.EXE t -y A.ARJ", "C:\\X.EXE", "\\ARJ.EXE t -y A.ARJ"},
      // No ".EXE": the shell started through the shell prefix.
      {"Z:\\COMMAND.COM /C C:\\PCB\\SGTCMT.BAT", "Z:\\COMMAND.COM", "/C C:\\PCB\\SGTCMT.BAT"},
      // The search is case-sensitive; neither found: the first three characters.
      {"c:\\pkware\\pkunzip.exe -t a.zip", "c:\\", "pkware\\pkunzip.exe -t a.zip"},
      {"LHA.EXE", "LHA.EXE", ""},
      {"AB", "AB", ""},
  };
  for (const Case& c : cases) {
    std::string program, arguments;
    split_swap_command(c.line, &program, &arguments);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(arguments, c.arguments) << c.line;
  }
}

TEST(RunCommand, SwapPathRunsTheProgramDirectly) {
  Board board;
  board.script("BIN\\MARK.EXE", "echo \"$@\" > " + board.host("RAN").string() + "\nexit $CODE");
  RunState state = shell_state();
  state.config.swap_enabled = true;
  setenv("CODE", "0", 1);
  EXPECT_EQ(run_command(state, "C:\\BIN\\MARK.EXE -t  C:\\UP\\A.ZIP"), 0);
  EXPECT_EQ(board.read("RAN"), "-t C:\\UP\\A.ZIP\n");
  // The program's code is the result when it is not 0; a program that is not
  // there gives DOS's "file not found".
  setenv("CODE", "3", 1);
  EXPECT_EQ(run_command(state, "C:\\BIN\\MARK.EXE"), 3);
  unsetenv("CODE");
  EXPECT_EQ(run_command(state, "C:\\BIN\\NONE.EXE"), 2);
}

// The UART's state as the child's termination passed the interrupt 21h chain.
struct LineAtTermination {
  static inline InterruptHandler saved = nullptr;
  static inline int mask = -1, modem_control = -1;
  static void hook(Registers& regs) {
    if (reg_high(regs.ax) == 0x4C) {
      mask = port_in(0x21);
      modem_control = port_in(0x3F8 + 4);
    }
    saved(regs);
  }
};

TEST(RunCommand, SwapPathHoldsTheCallersLineWhileTheProgramIsOut) {
  PtyLine line;
  ASSERT_NO_FATAL_FAILURE(line.open_pair());
  Board board;
  setenv("SGT_COM1", line.slave_path.c_str(), 1);
  static char name[] = "test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  cpu_enable_interrupts();
  board.script("BIN\\MARK.EXE", "exit 0");
  RunState state = shell_state();
  state.config.swap_enabled = true;
  state.comm_port = 1;
  open_caller_port(state);
  ASSERT_EQ(port_in(0x21) & 0x10, 0);  // IRQ 4 open for the receive handler
  LineAtTermination::saved = get_vector(0x21);
  set_vector(0x21, LineAtTermination::hook);
  EXPECT_EQ(run_command(state, "C:\\BIN\\MARK.EXE"), 0);
  set_vector(0x21, LineAtTermination::saved);
  // While the child ran the receive IRQ was masked and RTS down; both are back.
  EXPECT_EQ(LineAtTermination::mask & 0x10, 0x10);
  EXPECT_EQ(LineAtTermination::modem_control & 0x02, 0);
  EXPECT_EQ(port_in(0x21) & 0x10, 0);
  EXPECT_EQ(port_in(0x3F8 + 4) & 0x02, 0x02);
  serial_close_all();
  unsetenv("SGT_COM1");
  machine_start(1, argv);
  line.close_pair();
}

// No XMS, no EMS and a node disk that takes nothing: the swap executor runs
// nothing. That is the operation's failure (the executor's status, with the
// reason kept); a stage that would read a failure as a damaged archive ends
// the pass as the board's failure instead, with the reason for the operator
// and in words of the type the upload came in with.
namespace {

// In the death test's child: a machine with no XMS and no EMS, a disk that
// takes nothing, and one swapped run.
RunState without_room_for_the_swap_copy() {
  setenv("SGT_XMS_KB", "0", 1);
  setenv("SGT_EMS_KB", "0", 1);
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  machine_start(1, argv);
  host_files_set_write_limit(0);
  RunState state = shell_state();
  state.config.swap_enabled = true;
  state.upload_name = "DEMO.ZIP";
  state.upload_type = UploadZip;
  state.arrived_as = UploadZip;
  return state;
}

void check_without_room_for_the_swap_copy() {
  RunState state = without_room_for_the_swap_copy();
  state.upload_type = UploadArj;  // a text file converted: the words follow what it came as
  state.arrived_as = UploadOther;
  run_command(state, "C:\\BIN\\MARK.EXE -t C:\\UP\\DEMO.ZIP");
  // The stage's ending is the board's limit; the program then ends, and its
  // notes for the operator reach standard error.
  if (!end_if_not_run(state).has_value()) std::exit(5);
  dos_terminate(0);
}

}  // namespace

TEST(RunCommandDeathTest, NoRoomForTheSwapCopyIsTheOperationsFailure) {
  Board board;
  board.script("BIN\\MARK.EXE", "echo ran > " + board.host("RAN").string());
  EXPECT_EXIT(
      {
        RunState state = without_room_for_the_swap_copy();
        const int result = run_command(state, "C:\\BIN\\MARK.EXE a C:\\UP\\DEMO.ARJ");
        host_files_set_write_limit(-1);
        if (result != 2) std::exit(10 + result);
        if (state.not_run_reason.find("found no room for SIFTGATE's image to run C:\\BIN\\MARK.EXE") ==
            std::string::npos)
          std::exit(3);
        // The next run, which gets as far as the program, clears it again.
        state.config.swap_enabled = false;
        run_command(state, "C:\\NO\\SUCH.EXE");
        std::exit(state.not_run_reason.empty() ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(board.exists("RAN"));
}

TEST(RunCommandDeathTest, NoRoomWhereAFailureReadsAsDamageIsTheBoardsFailure) {
  Board board;
  board.script("BIN\\MARK.EXE", "echo ran > " + board.host("RAN").string());
  EXPECT_EXIT(check_without_room_for_the_swap_copy(), testing::ExitedWithCode(0),
              "siftgate: DEMO.ZIP could not be tested within the board's limits: the swap executor found no "
              "room for SIFTGATE's image to run C:.BIN.MARK.EXE");
  EXPECT_FALSE(board.exists("RAN"));
}

// A stop the host asked for: run_command starts nothing and leaves the
// ending to its stage, which returns the stopped ending with the upload held
// untested. (In a child: a stop, once asked, stays asked for the process.)
TEST(RunCommandDeathTest, AStopRunsNothingAndTheStageReturnsTheStoppedEnding) {
  Board board;
  board.script("BIN\\MARK.EXE", "echo ran > " + board.host("RAN").string());
  board.write("UP\\DEMO.ZIP", "an upload");
  board.write("HOLD\\KEEP", "");
  EXPECT_EXIT(
      {
        RunState state = shell_state();
        state.config.holding_dir = "C:\\HOLD";
        state.upload_dir = "C:\\UP\\";
        state.upload_name = "DEMO.ZIP";
        state.test_file = "C:\\UP\\DEMO.ZIP";
        host_catch_stop_signals();
        std::raise(SIGTERM);
        if (run_command(state, "C:\\BIN\\MARK.EXE") != StoppedResult) std::exit(3);
        const StageEnd ending = end_if_not_run(state);
        if (!ending.has_value()) std::exit(4);
        const Outcome& outcome = ending->outcome();
        if (outcome.reason != Reason::Stopped || outcome.verdict != Verdict::Error) std::exit(5);
        if (outcome.name != "DEMO.ZIP" || outcome.path.find("/HOLD/DEMO.ZIP") == std::string::npos)
          std::exit(6);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(board.exists("RAN"));
  EXPECT_TRUE(board.exists("HOLD\\DEMO.ZIP"));
  EXPECT_FALSE(board.exists("UP\\DEMO.ZIP"));
}
