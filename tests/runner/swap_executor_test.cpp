// swap_and_exec over the simulated conventional memory and its drivers: the
// three swap-out methods and where the image goes, the image's bytes given to
// the child and brought back, the command tail and FCBs, every status and exit
// code, the cleanups after a failure, and the fatal reload failure.
#include "tester/runner/swap_executor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_memory.h"
#include "platform/ems.h"
#include "platform/host_files.h"
#include "platform/memory.h"
#include "platform/xms.h"
#include "tests/support/exec_board.h"

using exec_board::Board;
using exec_board::SavedSetting;

namespace {

constexpr const char* SwapPath = "C:\\PCB\\Swap.fil";
constexpr const char* ReloadMessage = "\r\nSWAP: Unable to reload program.\r\n";

// The drivers as a test sets them, put back afterwards.
struct Drivers {
  SavedSetting saved[3] = {SavedSetting("SGT_XMS_KB"), SavedSetting("SGT_EMS_KB"),
                           SavedSetting("SGT_EMS_VERSION")};
  Drivers(const char* xms, const char* ems, const char* version = "4.0") {
    setenv("SGT_XMS_KB", xms, 1);
    setenv("SGT_EMS_KB", ems, 1);
    setenv("SGT_EMS_VERSION", version, 1);
    xms_start();
    ems_start();
  }
  ~Drivers() {
    for (const SavedSetting& s : saved) s.restore();
    xms_start();
    ems_start();
  }
};

// What happens at the child's end, before and after DOS takes its memory back.
struct AtChildEnd {
  static inline std::function<void()> before, after;
  static inline InterruptHandler saved = nullptr;
  static void hook(Registers& regs) {
    if (reg_high(regs.ax) == 0x4C && before) before();
    saved(regs);
    if (reg_high(regs.ax) == 0x4C && after) after();
  }
  AtChildEnd() {
    saved = get_vector(0x21);
    set_vector(0x21, hook);
  }
  ~AtChildEnd() {
    set_vector(0x21, saved);
    before = after = nullptr;
  }
};

struct Chain {
  uint16_t segment, owner, size;
  bool operator==(const Chain&) const = default;
};
std::vector<Chain> chain() {
  std::vector<Chain> blocks;
  for (uint16_t mcb = dos_first_mcb();; mcb = static_cast<uint16_t>(mcb + real_read_word(mcb, 3) + 1)) {
    blocks.push_back({static_cast<uint16_t>(mcb + 1), real_read_word(mcb, 1), real_read_word(mcb, 3)});
    if (real_read_byte(mcb, 0) != 'M') break;
  }
  return blocks;
}

// The bytes of everything above the swap boundary that the program owns.
std::vector<uint8_t> image() {
  std::vector<uint8_t> bytes;
  const uint16_t psp = dos_get_psp();
  for (const Chain& b : chain()) {
    if (b.owner != psp || b.segment < psp) continue;
    const uint16_t from = b.segment == psp ? static_cast<uint16_t>(psp + SwapResidentParagraphs) : b.segment;
    const uint32_t length = (uint32_t(b.segment) + b.size - from) * 16;
    const uint8_t* p = conventional_pointer(from, length);
    bytes.insert(bytes.end(), p, p + length);
  }
  return bytes;
}

class SwapExecutor : public ::testing::Test {
 protected:
  Board board;
  void SetUp() override {
    dos_memory_start();
    std::filesystem::create_directories(board.host("PCB"));
    // The child records its arguments and what the node directory holds while
    // it runs, and ends with $CODE.
    board.script("BIN\\CHILD.EXE", "echo \"$@\" > " + board.host("ARGS").string() + "\nls -a " +
                                       board.host("PCB").string() + " > " + board.host("NODE").string() +
                                       "\nexit ${CODE:-0}");
  }
  void TearDown() override {
    unsetenv("CODE");
    host_files_set_write_limit(-1);
    dos_memory_inject_failure(0x49, -1);
    dos_memory_inject_failure(0x4A, -1);
    xms_inject_move_failure(-1);
    ems_inject_move_failure(-1);
    dos_memory_start();
  }
  bool swap_file_left() const {
    for (const auto& entry : std::filesystem::directory_iterator(board.host("PCB"))) {
      (void)entry;
      return true;
    }
    return false;
  }
  bool swap_file_during_run() const {
    std::string names = board.read("NODE");
    for (char& c : names) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return names.find("SWAP.FIL") != std::string::npos;
  }
  int run(const std::string& program, const std::string& arguments, int* exit_code) {
    *exit_code = 0;
    return swap_and_exec(program, arguments, exit_code, SwapPath, "C:\\PCB");
  }
  // A further block of the program's own after its far heap.
  uint16_t further_block(uint16_t paragraphs) {
    uint16_t segment = 0, largest = 0;
    EXPECT_EQ(dos_allocate(paragraphs, &segment, &largest), dos_ok);
    for (uint32_t i = 0; i < uint32_t(paragraphs) * 16; ++i)
      conventional_pointer(segment, uint32_t(paragraphs) * 16)[i] = static_cast<uint8_t>(i * 31 + segment);
    return segment;
  }
};

TEST_F(SwapExecutor, EachMethodMovesTheImageOutForTheChildAndBringsItBack) {
  struct Case {
    const char *xms, *ems, *version;
    bool swap_file;
  } cases[] = {
      {"4096", "0", "4.0", false},  // XMS
      {"0", "2048", "4.0", false},  // EMS 4.0
      {"0", "2048", "3.2", true},   // EMS 3.2 cannot move regions: the disk
      {"0", "0", "4.0", true},      // neither: the disk
      {"64", "0", "4.0", true},     // XMS too small: EMS absent, the disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xms) + "/" + c.ems + "/" + c.version);
    dos_memory_start();
    Drivers drivers(c.xms, c.ems, c.version);
    further_block(0x0123);  // a second further block, of an odd size
    const std::vector<Chain> chain_before = chain();
    const std::vector<uint8_t> before = image();
    const uint16_t psp = dos_get_psp();
    AtChildEnd at_end;
    uint16_t program_block_during = 0;
    uint8_t child_byte = 0;
    uint32_t swap_file_size = 0;
    AtChildEnd::before = [&] {
      program_block_during = real_read_word(static_cast<uint16_t>(psp - 1), 3);
      // The child's own block starts after its environment, just above the boundary.
      child_byte = real_read_byte(static_cast<uint16_t>(psp + SwapResidentParagraphs + 0x22), 0);
      uint16_t handle = 0;
      if (dos_open(SwapPath, OpenRead, &handle) == dos_ok) {
        dos_seek(handle, 0, SeekEnd, &swap_file_size);
        dos_close(handle);
      }
    };
    int exit_code = 0;
    EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "-t C:\\UP\\A.ZIP", &exit_code), 0);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(board.read("ARGS"), "-t C:\\UP\\A.ZIP\n");
    EXPECT_EQ(program_block_during, SwapResidentParagraphs);
    EXPECT_EQ(child_byte, 0xF6);
    EXPECT_EQ(swap_file_during_run(), c.swap_file);
    if (c.swap_file) {
      EXPECT_EQ(swap_file_size, before.size());
    }
    EXPECT_FALSE(swap_file_left());
    EXPECT_EQ(chain(), chain_before);
    EXPECT_TRUE(image() == before);
    EXPECT_EQ(xms_handles_in_use(), 0);
    EXPECT_EQ(ems_pages_in_use(), 0);
  }
}

TEST_F(SwapExecutor, StatusAndExitCodes) {
  Drivers drivers("4096", "0");
  const std::vector<uint8_t> before = image();
  struct Case {
    const char* program;
    const char* code;
    int status, exit_code;
  } cases[] = {
      {"C:\\BIN\\CHILD.EXE", "0", 0, 0},
      {"C:\\BIN\\CHILD.EXE", "3", 0, 3},
      {"C:\\BIN\\NONE.EXE", "0", 3, 2},  // DOS's "file not found"
      {"C:\\NODIR\\X.EXE", "0", 3, 3},   // "path not found"
      {"", "0", 2, 255},                 // no program at all
  };
  for (const Case& c : cases) {
    setenv("CODE", c.code, 1);
    // Only the low byte of the caller's variable is written.
    int exit_code = 0x1200;
    EXPECT_EQ(swap_and_exec(c.program, "", &exit_code, SwapPath), c.status) << c.program;
    EXPECT_EQ(exit_code, 0x1200 | c.exit_code) << c.program;
    EXPECT_TRUE(image() == before) << c.program;
  }
  EXPECT_EQ(xms_handles_in_use(), 0);
}

TEST_F(SwapExecutor, CommandTailAndFileControlBlocks) {
  Drivers drivers("4096", "0");
  const uint16_t psp = dos_get_psp();
  int exit_code = 0;
  ASSERT_EQ(run("C:\\BIN\\CHILD.EXE", "e -y a:demo.arj C:\\WORK\\", &exit_code), 0);
  const SwapExecutorData* d = swap_executor_data(psp);
  EXPECT_EQ(d->tail_length, 25);  // the text and its zero byte
  EXPECT_EQ(std::string(d->command_tail, 26), std::string("e -y a:demo.arj C:\\WORK\\\0\r", 26));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->fcb1), 12), std::string("\0E          ", 12));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->fcb2), 12), std::string("\0-Y         ", 12));
  EXPECT_EQ(std::string(d->swap_path), "C:\\PCB\\SWAP.FIL");
  EXPECT_EQ(std::string(d->program_path), "C:\\BIN\\CHILD.EXE");
  EXPECT_EQ(d->exec_block.environment, 0);
  EXPECT_EQ(d->exec_block.command_tail.segment, psp + 0x10);
  EXPECT_EQ(board.read("ARGS"), "e -y a:demo.arj C:\\WORK\\\n");

  // 126 characters and the zero byte fill the tail; a longer text is cut.
  const std::string full(126, 'x');
  ASSERT_EQ(run("C:\\BIN\\CHILD.EXE", full, &exit_code), 0);
  EXPECT_EQ(d->tail_length, 127);
  EXPECT_EQ(d->command_tail[126], '\0');
  EXPECT_EQ(d->command_tail[127], '\r');
  EXPECT_EQ(board.read("ARGS"), full + "\n");
  ASSERT_EQ(run("C:\\BIN\\CHILD.EXE", std::string(120, 'y') + " " + std::string(20, 'z'), &exit_code), 0);
  EXPECT_EQ(d->tail_length, 127);
  EXPECT_EQ(d->command_tail[127], '\r');
  EXPECT_EQ(board.read("ARGS"), std::string(120, 'y') + " " + std::string(6, 'z') + "\n");
}

TEST_F(SwapExecutor, MoreFurtherBlocksThanTheTableHoldsAreNotSwapped) {
  Drivers drivers("4096", "0");
  for (int i = 0; i < 15; ++i) further_block(0x10);  // 16 with the far heap
  const std::vector<uint8_t> before = image();
  int exit_code = 0;
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 0);
  EXPECT_TRUE(image() == before);
  EXPECT_EQ(swap_executor_data(dos_get_psp())->further_count, 16);

  std::filesystem::remove(board.host("ARGS"));
  further_block(0x10);  // the 17th
  const std::vector<Chain> chain_before = chain();
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 1);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(board.exists("ARGS"));
  EXPECT_EQ(chain(), chain_before);
  EXPECT_EQ(xms_handles_in_use(), 0);
}

TEST_F(SwapExecutor, ChainThatIsNotTheProgramsRunsNothing) {
  Drivers drivers("4096", "0");
  const uint16_t psp = dos_get_psp();
  int exit_code = 0;
  real_write_word(static_cast<uint16_t>(psp - 1), 1, 0x1234);  // the PSP's block owned by another
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 1);
  real_write_word(static_cast<uint16_t>(psp - 1), 1, psp);
  const uint16_t heap = chain()[2].segment;
  real_write_byte(static_cast<uint16_t>(heap - 1), 0, 'X');  // a broken chain after the program
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 1);
  EXPECT_FALSE(board.exists("ARGS"));
  EXPECT_EQ(xms_handles_in_use(), 0);
}

TEST_F(SwapExecutor, FailedCopiesFallThroughAndLeaveNothingAllocated) {
  {
    SCOPED_TRACE("EMS copy fails: the disk");
    Drivers drivers("0", "2048");
    const std::vector<uint8_t> before = image();
    ems_inject_move_failure(1);  // the far heap's move
    AtChildEnd at_end;
    int pages_during = -1;
    AtChildEnd::before = [&] { pages_during = ems_pages_in_use(); };
    int exit_code = 0;
    EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 0);
    EXPECT_EQ(pages_during, 0);
    EXPECT_TRUE(swap_file_during_run());
    EXPECT_FALSE(swap_file_left());
    EXPECT_TRUE(image() == before);
  }
  {
    SCOPED_TRACE("XMS copy fails: EMS");
    Drivers drivers("4096", "2048");
    const std::vector<uint8_t> before = image();
    xms_inject_move_failure(0);
    AtChildEnd at_end;
    int handles_during = -1, pages_during = -1;
    AtChildEnd::before = [&] {
      handles_during = xms_handles_in_use();
      pages_during = ems_pages_in_use();
    };
    int exit_code = 0;
    EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 0);
    EXPECT_EQ(handles_during, 0);
    EXPECT_GT(pages_during, 0);
    EXPECT_FALSE(swap_file_during_run());
    EXPECT_TRUE(image() == before);
    EXPECT_EQ(ems_pages_in_use(), 0);
  }
}

TEST_F(SwapExecutor, DiskFullWhileWritingTheSwapFileRunsNothingAndLeavesNoFile) {
  Drivers drivers("0", "0");
  const std::vector<Chain> chain_before = chain();
  const std::vector<uint8_t> before = image();
  host_files_set_write_limit(40000);  // the image is about 130 KB
  int exit_code = 0;
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 2);
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(board.exists("ARGS"));
  EXPECT_FALSE(swap_file_left());
  EXPECT_EQ(chain(), chain_before);
  EXPECT_TRUE(image() == before);
}

TEST_F(SwapExecutor, ShrinkOrFreeThatFailsAfterTheCopyLeavesNothingBehind) {
  struct Case {
    const char* xms;
    uint8_t function;
    int skip;
  } cases[] = {
      {"4096", 0x4A, 0},  // the program's block cannot be shrunk
      {"0", 0x4A, 0},
      {"4096", 0x49, 1},  // the second further block cannot be given back
      {"0", 0x49, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xms) + " " + std::to_string(c.function));
    dos_memory_start();
    Drivers drivers(c.xms, "0");
    further_block(0x0200);
    const std::vector<Chain> chain_before = chain();
    const std::vector<uint8_t> before = image();
    dos_memory_inject_failure(c.function, c.skip);
    int exit_code = 0;
    EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 1);
    EXPECT_EQ(exit_code, 0);
    EXPECT_FALSE(board.exists("ARGS"));
    EXPECT_EQ(chain(), chain_before);
    EXPECT_TRUE(image() == before);
    EXPECT_FALSE(swap_file_left());
    EXPECT_EQ(xms_handles_in_use(), 0);
  }
}

TEST_F(SwapExecutor, SwapFileLeftByAnEndedRunIsTakenOver) {
  Drivers drivers("0", "0");
  // A pass that was killed while its child ran left its hidden swap file.
  uint16_t handle = 0;
  ASSERT_EQ(dos_create(SwapPath, AttrHidden, &handle), dos_ok);
  uint16_t done = 0;
  dos_write(handle, "stale", 5, &done);
  dos_close(handle);
  const std::vector<uint8_t> before = image();
  int exit_code = 0;
  EXPECT_EQ(run("C:\\BIN\\CHILD.EXE", "", &exit_code), 0);
  EXPECT_TRUE(swap_file_during_run());
  EXPECT_FALSE(swap_file_left());
  EXPECT_TRUE(image() == before);
}

// --- Fatal reload failures --------------------------------------------------

class SwapReloadFailure : public SwapExecutor {
 protected:
  void expect_fatal(const std::function<void()>& at_child_end) {
    AtChildEnd at_end;
    AtChildEnd::after = at_child_end;
    // A pass file of an earlier pass: PCBoard must not take it for this one.
    board.write("PCB\\PCBPASS.TXT", " \r\n");
    int exit_code = 0;
    EXPECT_EXIT(run("C:\\BIN\\CHILD.EXE", "", &exit_code), ::testing::ExitedWithCode(255),
                "SWAP: Unable to reload program\\.");
    // No swap file is left, and since the pass cannot end through its own
    // ending, PCBoard still learns that it failed: the node directory holds
    // the fail file alone.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(board.host("PCB")))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"PCBFAIL.TXT"});
    EXPECT_EQ(board.read("PCB\\PCBFAIL.TXT"), " \r\n");
  }
};

TEST_F(SwapReloadFailure, SwapFileCutShort) {
  Drivers drivers("0", "0");
  board.script("BIN\\CHILD.EXE",
               "for f in " + board.host("PCB").string() + "/*; do truncate -s 1000 \"$f\"; done");
  expect_fatal(nullptr);
}

TEST_F(SwapReloadFailure, FurtherBlockComesBackElsewhere) {
  Drivers drivers("4096", "0");
  const uint16_t psp = dos_get_psp();
  const uint16_t main_size =
      static_cast<uint16_t>(real_read_word(static_cast<uint16_t>(psp - 1), 3) - SwapResidentParagraphs);
  expect_fatal([main_size] {
    // Another program takes one paragraph where the far heap was and leaves
    // exactly the room the program's block needs.
    const uint16_t self = dos_get_psp();
    dos_set_psp(0x0777);
    uint16_t filler = 0, squatter = 0, largest = 0;
    dos_allocate(static_cast<uint16_t>(main_size - 1), &filler, &largest);
    dos_allocate(1, &squatter, &largest);
    dos_free(filler);
    dos_set_psp(self);
  });
}

TEST_F(SwapReloadFailure, ProgramBlockCannotGrowAgain) {
  Drivers drivers("0", "2048");
  expect_fatal([] {
    const uint16_t self = dos_get_psp();
    dos_set_psp(0x0777);
    uint16_t block = 0, largest = 0;
    dos_allocate(0x10, &block, &largest);
    dos_set_psp(self);
  });
}

TEST_F(SwapReloadFailure, CopyThatComesBackWrong) {
  Drivers drivers("4096", "0");
  const uint16_t psp = dos_get_psp();
  expect_fatal([psp] {
    // Something overwrote the XMS copy while the child ran.
    const SwapExecutorData* d = swap_executor_data(psp);
    uint8_t* block = real_pointer(0x9000, 0);
    const uint32_t length = 0x100, source = 0x90000100, destination = 0x40;
    const uint16_t conventional = 0;
    std::memcpy(block, &length, 4);
    std::memcpy(block + 4, &conventional, 2);
    std::memcpy(block + 6, &source, 4);
    std::memcpy(block + 10, &d->handle, 2);
    std::memcpy(block + 12, &destination, 4);
    Registers regs;
    regs.ax = 0x0B00;
    regs.ds = 0x9000;
    regs.si = 0;
    call_far(d->xms_entry.segment, d->xms_entry.offset, regs);
  });
}

TEST_F(SwapReloadFailure, TheMessageIsThe35BytesOnStandardError) {
  Drivers drivers("0", "0");
  board.script("BIN\\CHILD.EXE", "rm -f " + board.host("PCB").string() + "/*");
  const std::string err = board.host("ERR").string();
  EXPECT_EXIT(
      {
        // Standard error as a file, to see every byte.
        if (freopen(err.c_str(), "wb", stderr) == nullptr) std::exit(1);
        int exit_code = 0;
        run("C:\\BIN\\CHILD.EXE", "", &exit_code);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(board.read("ERR"), ReloadMessage);
}

}  // namespace
