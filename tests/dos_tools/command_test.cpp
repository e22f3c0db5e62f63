// COMMAND.COM run as DOS runs it (EXEC of Z:\COMMAND.COM with " /C ..."): one
// program, batch files, redirection, the NUL device, and the exit code that
// the tester's exit-code catcher sees.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "tests/support/exec_board.h"

using exec_board::Board;
using exec_board::ConsoleCapture;

namespace {

struct ShellRun {
  DosError error;
  uint8_t code;
  std::string console;
};

// A copy of the shell on the board, C:\SHELL\COMMAND.COM: EXEC starts the
// one program of a simple "/C" line of the bundled Z:\COMMAND.COM in the
// shell's place, so the shell's own handling of every line is seen through a
// copy, which is always run itself.
std::string shell_copy() {
  std::string root;
  EXPECT_EQ(dos_host_path("C:\\", &root), dos_ok);
  const std::string host = root + "/SHELL/COMMAND.COM";
  if (!std::filesystem::exists(host)) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(dos_stand_in_directory() + "/COMMAND.COM", host);
  }
  return "C:\\SHELL\\COMMAND.COM";
}

ShellRun shell(const std::string& command_line, const std::string& shell_program = shell_copy()) {
  ConsoleCapture capture;
  ShellRun run{dos_ok, 255, ""};
  run.error = dos_exec(shell_program, " /C " + command_line, &run.code);
  run.console = capture.text();
  return run;
}

}  // namespace

TEST(CommandCom, RunsOneProgramWithItsArguments) {
  Board board;
  board.script("BIN\\SHOW.EXE", "echo \"[$*]\"; exit 3");
  const ShellRun run = shell("C:\\BIN\\SHOW.EXE -t  C:\\UP\\A.ZIP");
  ASSERT_EQ(run.error, dos_ok);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.console, "[-t C:\\UP\\A.ZIP]\r\n");
}

TEST(CommandCom, ProgramLookup) {
  Board board;
  board.script("BIN\\TOOL.EXE", "exit 7");
  board.script("BIN\\TOOL.COM", "exit 8");
  ASSERT_EQ(dos_chdir("C:\\BIN"), dos_ok);
  struct Case {
    const char* line;
    uint8_t code;
    const char* console;
  } cases[] = {
      {"TOOL", 8, ""},      // .COM before .EXE
      {"tool.exe", 7, ""},  // names are not case-sensitive
      {"C:\\BIN\\TOOL.EXE", 7, ""},
      {"NOSUCH.EXE", 2, "Bad command or file name\r\n"},
      {"C:\\NODIR\\TOOL.EXE", 2, "Bad command or file name\r\n"},
      {"TOOL.TXT", 2, "Bad command or file name\r\n"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    const ShellRun run = shell(c.line);
    ASSERT_EQ(run.error, dos_ok) << c.line;
    EXPECT_EQ(run.code, c.code) << c.line;
    EXPECT_EQ(run.console, c.console) << c.line;
  }
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

TEST(CommandCom, ProgramThatCannotBeLoadedFails) {
  Board board;
  board.write("BIN\\DATA.EXE", "not a program\n", true);
  board.write("BIN\\LOCKED.EXE", "#!/bin/sh\n", false);
  ShellRun run = shell("C:\\BIN\\DATA.EXE");
  EXPECT_EQ(run.code, dos_invalid_format);
  run = shell("C:\\BIN\\LOCKED.EXE");
  EXPECT_EQ(run.code, dos_access_denied);
  EXPECT_EQ(run.console, "Access denied\r\n");
}

TEST(CommandCom, Redirection) {
  Board board;
  board.script("BIN\\UPPER.EXE", "tr a-z A-Z; echo note >&2");
  board.write("IN.TXT", "abc\n");
  ShellRun run = shell("C:\\BIN\\UPPER.EXE <C:\\IN.TXT >C:\\OUT.TXT");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(board.read("OUT.TXT"), "ABC\n");
  EXPECT_EQ(run.console, "note\r\n");
  run = shell("C:\\BIN\\UPPER.EXE < C:\\IN.TXT >> C:\\OUT.TXT");
  EXPECT_EQ(board.read("OUT.TXT"), "ABC\nABC\n");
  run = shell("C:\\BIN\\UPPER.EXE < C:\\IN.TXT > NUL");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(board.read("OUT.TXT"), "ABC\nABC\n");
  // Without "<" the program reads NUL and gets end of file at once.
  run = shell("C:\\BIN\\UPPER.EXE > C:\\EMPTY.TXT");
  EXPECT_EQ(board.read("EMPTY.TXT"), "");
  run = shell("C:\\BIN\\UPPER.EXE < C:\\MISSING.TXT");
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.console, "File not found\r\n");
  run = shell("C:\\BIN\\UPPER.EXE >");
  EXPECT_GT(run.code, 0);
}

TEST(CommandCom, BatchFileLineByLine) {
  Board board;
  board.script("BIN\\CODE.EXE", "echo \"code $1\"; exit $1");
  board.script("BIN\\CAT.EXE", "cat");
  board.write("IN.TXT", "comment text\n");
  board.write("JOB.BAT",
              "@ECHO OFF\r\n"
              "REM the first program's code is the shell's\r\n"
              "\r\n"
              ":label\r\n"
              "C:\\BIN\\CODE.EXE %1\r\n"
              "C:\\BIN\\CODE.EXE 0\r\n"
              "ECHO 100%% done > C:\\ECHO.TXT\r\n"
              "C:\\BIN\\CAT.EXE < C:\\IN.TXT > C:\\COPY.TXT\r\n"
              "NOSUCH.EXE\r\n"
              "\x1A"
              "C:\\BIN\\CODE.EXE 9\r\n");
  ShellRun run = shell("C:\\JOB.BAT 5");
  ASSERT_EQ(run.error, dos_ok);
  EXPECT_EQ(run.code, 5);
  EXPECT_EQ(run.console, "code 5\r\ncode 0\r\nBad command or file name\r\n");
  EXPECT_EQ(board.read("ECHO.TXT"), "100% done\r\n");
  EXPECT_EQ(board.read("COPY.TXT"), "comment text\n");

  // A batch file whose first command cannot be found fails, even when the next
  // program succeeds.
  board.write("BAD.BAT", "NOSUCH\r\nC:\\BIN\\CODE.EXE 0\r\n");
  run = shell("C:\\BAD.BAT");
  EXPECT_GT(run.code, 0);
  // Bare batch names are found as programs are.
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
  run = shell("JOB 4");
  EXPECT_EQ(run.code, 4);
}

TEST(CommandCom, BatchFileChainsIntoAnother) {
  Board board;
  board.script("BIN\\CODE.EXE", "echo \"code $1\"; exit $1");
  board.write("FIRST.BAT", "C:\\SECOND.BAT\r\nC:\\BIN\\CODE.EXE 1\r\n");
  board.write("SECOND.BAT", "C:\\BIN\\CODE.EXE 6\r\n");
  const ShellRun run = shell("C:\\FIRST.BAT");
  EXPECT_EQ(run.code, 6);
  EXPECT_EQ(run.console, "code 6\r\n");
}

// A line of one program and its arguments, given to the bundled shell, is
// run as the shell itself would run it (the program started in its place):
// the same return code, console output and EXEC result, whatever becomes of
// the lookup; lines with more than a program still go to the shell.
TEST(CommandCom, TheBundledShellsOneProgramRunsAsTheShellWouldRunIt) {
  Board board;
  board.script("BIN\\SHOW.EXE", "echo \"[$*]\"; exit 3");
  board.script("BIN\\TOOL.COM", "echo tool; exit 8");
  board.write("BIN\\DATA.EXE", "not a program\n", true);
  board.write("BIN\\LOCKED.EXE", "#!/bin/sh\n", false);
  board.write("JOB.BAT", "C:\\BIN\\SHOW.EXE from the batch\r\n");
  ASSERT_EQ(dos_chdir("C:\\BIN"), dos_ok);
  const char* lines[] = {"C:\\BIN\\SHOW.EXE -t  C:\\UP\\A.ZIP",
                         "  show\t-o -d X.ZIP",
                         "TOOL",
                         "tool.com x",
                         "@C:\\BIN\\SHOW.EXE quiet",
                         "NOSUCH.EXE",
                         "C:\\BIN\\DATA.EXE",
                         "C:\\BIN\\LOCKED.EXE",
                         "C:\\JOB.BAT",
                         "SHOW.EXE > NUL",
                         "ECHO hello",
                         "REM nothing",
                         ":label",
                         ""};
  for (const char* line : lines) {
    const ShellRun bundled = shell(line, "Z:\\COMMAND.COM");
    const ShellRun copy = shell(line);
    EXPECT_EQ(bundled.error, copy.error) << line;
    EXPECT_EQ(bundled.code, copy.code) << line;
    EXPECT_EQ(bundled.console, copy.console) << line;
  }
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

TEST(CommandCom, WithoutSlashCNothingRuns) {
  Board board;
  board.script("BIN\\CODE.EXE", "exit 1");
  ConsoleCapture capture;
  uint8_t code = 255;
  ASSERT_EQ(dos_exec("Z:\\COMMAND.COM", " C:\\BIN\\CODE.EXE", &code), dos_ok);
  EXPECT_EQ(code, 0);
}

// A program the shell finds where the tester refused programs (the work
// directory, its current one) is not run, and the search goes no further:
// "Access denied" with the reason, code 5, also inside a batch file.
TEST(CommandCom, ProgramsInARefusedDirectoryAreNotRun) {
  Board board;
  const std::string marker = (board.root / "ran").string();
  board.script("WORK\\PKUNZIP.EXE", "touch " + marker + "; exit 0");
  board.write("NODE\\RUN.BAT", "PKUNZIP.EXE -t X.ZIP\r\n");
  dos_exec_refuse_directory("C:\\WORK", "the work directory");
  ASSERT_EQ(dos_chdir("C:\\WORK"), dos_ok);
  for (const char* line : {"PKUNZIP.EXE -t X.ZIP", "pkunzip -t X.ZIP", "C:\\NODE\\RUN.BAT"}) {
    const ShellRun run = shell(line);
    ASSERT_EQ(run.error, dos_ok) << line;
    EXPECT_EQ(run.code, 5) << line;
    EXPECT_EQ(run.console.rfind("Access denied: ", 0), 0u) << run.console;
    EXPECT_NE(run.console.find("the work directory C:\\WORK"), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::exists(marker)) << line;
  }
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}
