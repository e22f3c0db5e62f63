// DOS EXEC over host programs: return codes, EXEC errors, the console device,
// the child's surroundings (tail, directory, environment, NUL input), the time
// limit and the termination delivered through the interrupt 21h chain.
#include "platform/dos_exec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dos_files.h"
#include "platform/host_process.h"
#include "tests/support/exec_board.h"

using exec_board::Board;
using exec_board::ConsoleCapture;

namespace {

// Terminations seen on the interrupt 21h chain while a child runs.
std::vector<std::pair<uint8_t, bool>> terminations;  // code, dos_child_terminating
InterruptHandler saved_int21 = nullptr;
void record_termination(Registers& regs) {
  if (reg_high(regs.ax) == 0x4C) terminations.emplace_back(reg_low(regs.ax), dos_child_terminating);
  saved_int21(regs);
}

struct Int21Recorder {
  Int21Recorder() {
    terminations.clear();
    saved_int21 = get_vector(0x21);
    set_vector(0x21, record_termination);
  }
  ~Int21Recorder() { set_vector(0x21, saved_int21); }
};

// True once the process no longer runs (gone, or a zombie nobody reaped yet).
bool process_gone(int pid) {
  for (int i = 0; i < 50; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(DosExec, ReturnCodesAndSignals) {
  Board board;
  struct Case {
    const char* body;
    uint8_t expected;
  } cases[] = {
      {"exit 0", 0},
      {"exit 1", 1},
      {"exit 200", 200},
      // Killed by a signal: never 0.
      {"kill -TERM $$", 128 + 15},
      {"kill -KILL $$", 128 + 9},
  };
  for (const Case& c : cases) {
    board.script("PROG.EXE", c.body);
    Int21Recorder recorder;
    uint8_t code = 99;
    ASSERT_EQ(dos_exec("C:\\PROG.EXE", "", &code), dos_ok) << c.body;
    EXPECT_EQ(code, c.expected) << c.body;
    // The child's termination went through the chain once, flagged as a child's.
    ASSERT_EQ(terminations.size(), 1u) << c.body;
    EXPECT_EQ(terminations[0].first, c.expected);
    EXPECT_TRUE(terminations[0].second);
    EXPECT_FALSE(dos_child_terminating);
  }
}

TEST(DosExec, ProgramsThatCannotStartGiveExecErrors) {
  Board board;
  board.write("TEXT.EXE", "this is no program\n", true);
  board.write("NOEXEC.EXE", "#!/bin/sh\nexit 0\n", false);
  board.write("DIR.EXE/X", "");
  board.write("BADINT.EXE", "#!/nonexistent/interpreter\n", true);
  struct Case {
    const char* program;
    DosError expected;
  } cases[] = {
      {"C:\\MISSING.EXE", dos_file_not_found}, {"C:\\NODIR\\PROG.EXE", dos_path_not_found},
      {"C:\\NOEXEC.EXE", dos_access_denied},   {"C:\\DIR.EXE", dos_access_denied},
      {"C:\\TEXT.EXE", dos_invalid_format},    {"C:\\BADINT.EXE", dos_file_not_found},
  };
  for (const Case& c : cases) {
    Int21Recorder recorder;
    uint8_t code = 77;
    EXPECT_EQ(dos_exec(c.program, " X", &code), c.expected) << c.program;
    EXPECT_EQ(code, 77) << "no return code for a program that never ran: " << c.program;
    EXPECT_TRUE(terminations.empty()) << "nothing terminated: " << c.program;
  }
}

TEST(DosExec, OutputReachesTheConsoleVectorInCodePage437) {
  Board board;
  // é (U+00E9) is 82h, ═ (U+2550) CDh; € has no code in the code page; FEh is
  // not UTF-8 at all and passes as it is. The split write tests a character cut
  // in two by the pipe.
  board.script("PROG.EXE",
               "printf 'A\\303\\251 \\342\\225\\220 \\342\\202\\254 \\376\\r\\n'\n"
               "printf '\\303' ; sleep 0.2 ; printf '\\251'\n"
               "echo err >&2");
  ConsoleCapture capture;
  uint8_t code = 1;
  ASSERT_EQ(dos_exec("C:\\PROG.EXE", "", &code), dos_ok);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(capture.text(),
            "A\x82 \xCD ? \xFE\r\n\x82"
            "err\r\n");
}

// DOS's console device in cooked mode expands a tab to blanks up to the next
// multiple of 8 columns, counted from the last carriage return (the PC's
// teletype has no tab of its own and would show the character 09h). lhasa
// prints a tab on every line it tests or extracts.
TEST(DosExec, TabsReachTheConsoleAsBlanks) {
  Board board;
  board.script("PROG.EXE", "printf 'ab\\tc\\n\\tX\\r12345678\\tY\\n'");
  ConsoleCapture capture;
  uint8_t code = 1;
  ASSERT_EQ(dos_exec("C:\\PROG.EXE", "", &code), dos_ok);
  EXPECT_EQ(capture.text(), "ab      c\r\n        X\r12345678        Y\r\n");
}

TEST(DosExec, TailDirectoryEnvironmentAndInput) {
  Board board;
  board.script("BIN\\ARGS.EXE",
               "echo \"$#|$1|$2|$3\"; pwd; echo \"$SGT_DRIVES\"; echo \"$COMSPEC\"; "
               "cat; read x && echo got-input; echo done");
  board.write("WORK\\SUB\\KEEP", "");
  ASSERT_EQ(dos_chdir("C:\\WORK\\SUB"), dos_ok);
  ConsoleCapture capture;
  uint8_t code = 1;
  ASSERT_EQ(dos_exec("C:\\BIN\\ARGS.EXE", "  -t   C:\\UP\\A.ZIP\tX\r IGNORED", &code), dos_ok);
  std::string text = capture.text();
  std::erase(text, '\r');
  std::istringstream lines(text);
  std::string words, cwd, drives, comspec, last;
  std::getline(lines, words);
  std::getline(lines, cwd);
  std::getline(lines, drives);
  std::getline(lines, comspec);
  std::getline(lines, last);
  EXPECT_EQ(words, "3|-t|C:\\UP\\A.ZIP|X");
  EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(board.host("WORK/SUB")));
  EXPECT_NE(drives.find("C=" + (board.root / "c").string()), std::string::npos) << drives;
  EXPECT_NE(drives.find("Z="), std::string::npos) << drives;
  EXPECT_EQ(comspec, "Z:\\COMMAND.COM");
  // Standard input is NUL: cat ends at once and read finds nothing.
  EXPECT_EQ(last, "done");
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}

TEST(DosExec, Redirection) {
  Board board;
  board.script("UPPER.EXE", "tr a-z A-Z; echo to-console >&2");
  board.write("IN.TXT", "hello\n");
  ConsoleCapture capture;
  uint8_t code = 1;
  DosExecRedirection r;
  r.input = "C:\\IN.TXT";
  r.output = "C:\\OUT.TXT";
  ASSERT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_ok);
  EXPECT_EQ(board.read("OUT.TXT"), "HELLO\n");
  r.append = true;
  ASSERT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_ok);
  EXPECT_EQ(board.read("OUT.TXT"), "HELLO\nHELLO\n");
  // Standard error stays the console.
  EXPECT_EQ(capture.text(), "to-console\r\nto-console\r\n");

  r = DosExecRedirection{};
  r.input = "C:\\IN.TXT";
  r.output = "c:\\any\\nul.txt";
  ASSERT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_ok);
  EXPECT_FALSE(board.exists("any"));
  r.output = "NUL:";
  r.input = "nul";
  ASSERT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_ok);

  r = DosExecRedirection{};
  r.input = "C:\\MISSING.TXT";
  EXPECT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_file_not_found);
  r = DosExecRedirection{};
  r.output = "C:\\NODIR\\OUT.TXT";
  EXPECT_EQ(dos_exec_redirected("C:\\UPPER.EXE", "", r, &code), dos_path_not_found);
}

TEST(DosExec, TimeLimitEndsTheChildAndWhatItStarted) {
  Board board;
  // The background sleep writes its pid so the test can see it was ended too.
  board.script("HANG.EXE", "sleep 60 & echo $! > " + board.host("BG.PID").string() + "\nsleep 60");
  setenv("SGT_CHILD_TIMEOUT", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  uint8_t code = 0;
  ASSERT_EQ(dos_exec("C:\\HANG.EXE", "", &code), dos_ok);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("SGT_CHILD_TIMEOUT");
  EXPECT_GT(code, 0);
  EXPECT_LT(seconds, 10.0);
  const std::string pid = board.read("BG.PID");
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(process_gone(std::stoi(pid))) << "the background sleep survived";
}

TEST(DosExec, ATimeLimitThatIsNotANumberKeepsTheDefault) {
  Board board;
  board.script("QUICK.EXE", "sleep 1; exit 4");
  // "0" is no limit at all; the others are not numbers and keep the default.
  for (const char* setting : {"0", "abc", "-5", "1x"}) {
    setenv("SGT_CHILD_TIMEOUT", setting, 1);
    uint8_t code = 0;
    ASSERT_EQ(dos_exec("C:\\QUICK.EXE", "", &code), dos_ok);
    EXPECT_EQ(code, 4) << setting;
  }
  unsetenv("SGT_CHILD_TIMEOUT");
}

TEST(DosExec, ChildThatLeavesAProgramRunningDoesNotHangTheParent) {
  Board board;
  // The leftover holds the output pipe; it is ended with the child's group.
  board.script("LEAVE.EXE", "sleep 60 &\necho started\nexit 3");
  const auto start = std::chrono::steady_clock::now();
  ConsoleCapture capture;
  uint8_t code = 0;
  ASSERT_EQ(dos_exec("C:\\LEAVE.EXE", "", &code), dos_ok);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(capture.text(), "started\r\n");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

TEST(DosExec, ChildDoesNotOutliveTheProgramThatStartedIt) {
  Board board;
  const std::string marker = board.host("SURVIVED").string();
  // The child ends its parent (the process running EXEC), then would write the
  // marker a moment later if it were still alive.
  board.script("ORPHAN.EXE", "kill -9 $PPID; sleep 1; touch " + marker);
  uint8_t code = 0;
  EXPECT_EXIT(dos_exec("C:\\ORPHAN.EXE", "", &code), testing::KilledBySignal(9), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A program that leaves its child's process group (setsid) is still ended
// with the child once this process is the subreaper of its descendants: when
// the child ends normally, and when the time limit ends it.
TEST(DosExec, ProgramsThatLeaveTheGroupAreEndedWithTheChild) {
  host_become_subreaper();
  Board board;
  for (const char* ending : {"exit 0", "sleep 60"}) {
    SCOPED_TRACE(ending);
    board.write("ESC.PID", "");
    board.script("ESCAPE.EXE", "setsid sh -c 'echo $$ > " + board.host("ESC.PID").string() +
                                   "; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
                                   "setsid sleep 61 &\nsleep 0.3\n" +
                                   ending);
    setenv("SGT_CHILD_TIMEOUT", "2", 1);
    uint8_t code = 0;
    ASSERT_EQ(dos_exec("C:\\ESCAPE.EXE", "", &code), dos_ok);
    unsetenv("SGT_CHILD_TIMEOUT");
    const std::string pid = board.read("ESC.PID");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(process_gone(std::stoi(pid))) << "the program that called setsid survived";
  }
}

// Programs never start from a refused place (where uploads' files lie) or
// below it, nor through a second name for it (a link to it, a link into it);
// a directory whose name merely starts the same is not refused.
TEST(DosExec, NoProgramStartsFromARefusedDirectory) {
  Board board;
  const std::string marker = (board.root / "ran").string();
  for (const char* p : {"WORK\\PKUNZIP.EXE", "WORK\\SUB\\ARJ.EXE", "WORKS\\TOOL.EXE", "BIN\\TOOL.EXE"})
    board.script(p, "touch " + marker + "; exit 0");
  std::filesystem::create_directory_symlink(board.host("WORK"), board.host("ALIAS"));
  std::filesystem::create_symlink(board.host("WORK/PKUNZIP.EXE"), board.host("BIN/LINK.EXE"));
  dos_exec_refuse_directory("C:\\WORK", "the work directory");
  dos_exec_refuse_directory("C:\\WORK", "the work directory");  // once is enough
  struct Case {
    const char* program;
    bool refused;
  } cases[] = {
      {"C:\\WORK\\PKUNZIP.EXE", true}, {"c:\\work\\sub\\arj.exe", true}, {"C:\\ALIAS\\PKUNZIP.EXE", true},
      {"C:\\BIN\\LINK.EXE", true},     {"C:\\WORKS\\TOOL.EXE", false},   {"C:\\BIN\\TOOL.EXE", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(marker);
    const std::string why = dos_exec_refusal(c.program);
    EXPECT_EQ(!why.empty(), c.refused) << c.program << ": " << why;
    uint8_t code = 99;
    const DosError e = dos_exec(c.program, "", &code);
    EXPECT_EQ(e, c.refused ? dos_access_denied : dos_ok) << c.program;
    EXPECT_EQ(std::filesystem::exists(marker), !c.refused) << c.program;
  }
  EXPECT_NE(dos_exec_refusal("C:\\WORK\\PKUNZIP.EXE").find("the work directory C:\\WORK"), std::string::npos);
  // The command shell's lookup: a bare name finds the current directory's
  // program first, and that one is refused.
  ASSERT_EQ(dos_chdir("C:\\WORK"), dos_ok);
  EXPECT_EQ(dos_find_program("pkunzip"), "pkunzip.EXE");
  EXPECT_FALSE(dos_command_refusal("PKUNZIP.EXE -t C:\\UP\\A.ZIP").empty());
  EXPECT_TRUE(dos_command_refusal("C:\\BIN\\TOOL.EXE -t C:\\UP\\A.ZIP").empty());
  EXPECT_TRUE(dos_command_refusal("NOSUCH.EXE").empty());
  // What a batch file would run, also through a shell given "/C": the
  // first refused program among its commands.
  board.write("NODE\\BAD.BAT",
              "@ECHO OFF\r\nREM pkunzip\r\n:label\r\nC:\\BIN\\TOOL.EXE\r\n@pkunzip -t A\r\n");
  board.write("NODE\\GOOD.BAT", "C:\\BIN\\TOOL.EXE -t\r\nECHO PKUNZIP\r\n%1 -t\r\n");
  board.write("NODE\\CHAIN.BAT", "C:\\NODE\\BAD.BAT\r\n");
  EXPECT_FALSE(dos_command_refusal("C:\\NODE\\BAD.BAT").empty());
  EXPECT_FALSE(dos_command_refusal("C:\\NODE\\CHAIN.BAT").empty());
  EXPECT_FALSE(dos_command_refusal("Z:\\COMMAND.COM /C C:\\NODE\\BAD.BAT").empty());
  EXPECT_FALSE(dos_command_refusal("Z:\\COMMAND.COM /c PKUNZIP.EXE -t A").empty());
  EXPECT_TRUE(dos_command_refusal("Z:\\COMMAND.COM /C C:\\NODE\\GOOD.BAT").empty());
  ASSERT_EQ(dos_chdir("C:\\"), dos_ok);
}
