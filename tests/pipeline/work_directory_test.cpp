// enter_work_directory over real directories on drive C:: which work
// directories a pass may use, what it empties there, and that a refused one
// leaves the current directory and everything in it as they were.
#include "tester/pipeline/work_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_files.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

class WorkDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_drive_c() / "WDT");
    write_c_file("WDT/WORK/LEFT OVER.TXT", "left by a killed pass");
    write_c_file("WDT/WORK/.sgt-old/x", "a stand-in's private directory");
    write_c_file("WDT/UP/A.ZIP", "upload");
    fs::create_directories(test_drive_c() / "WDT/HOLD");
    ASSERT_EQ(dos_set_current_drive(2), dos_ok);
    ASSERT_EQ(dos_chdir("C:\\WDT"), dos_ok);
    state.upload_dir = "C:\\WDT\\UP\\";
    state.config.node_dir = "C:\\WDT\\PCB";
    state.config.holding_dir = "C:\\WDT\\HOLD";
    state.config.virus_holding_dir = "C:\\WDT\\VIRUS";
  }
  std::string current() {
    std::string directory;
    dos_get_current_directory(0, &directory);
    return std::string(1, char('A' + dos_get_current_drive())) + ":\\" + directory;
  }
  RunState state;
};

TEST_F(WorkDirectory, EnteredAndEmptiedWhenItIsADirectoryOfItsOwn) {
  state.config.work_dir = "C:\\WDT\\WORK";
  ASSERT_TRUE(enter_work_directory(state)) << state.work_dir_problem;
  EXPECT_TRUE(state.work_dir_entered);
  EXPECT_EQ(current(), "C:\\WDT\\WORK");
  EXPECT_TRUE(fs::is_empty(test_drive_c() / "WDT/WORK"));

  // A holding and a node directory whose names only begin like it are
  // beside it, not inside.
  write_c_file("WDT/WORKS/HELD.ZIP", "held before");
  state.config.holding_dir = "C:\\WDT\\WORKS";
  state.config.node_dir = "C:\\WDT\\WORKPCB";
  ASSERT_TRUE(enter_work_directory(state)) << state.work_dir_problem;
  EXPECT_EQ(read_host_file(test_drive_c() / "WDT/WORKS/HELD.ZIP"), "held before");
  state.config.holding_dir = "C:\\WDT\\HOLD";
  state.config.node_dir = "C:\\WDT\\PCB";

  // Made when missing, short names included.
  state.config.work_dir = "C:\\WDT\\W";
  ASSERT_TRUE(enter_work_directory(state)) << state.work_dir_problem;
  EXPECT_TRUE(fs::is_directory(test_drive_c() / "WDT/W"));
}

TEST_F(WorkDirectory, RefusedWithTheReasonAndNothingTouched) {
  const struct {
    const char* work_dir;
    const char* holding_dir;
    const char* reason;
  } cases[] = {
      {"", "C:\\WDT\\HOLD", "names no directory"},
      {"C:\\WDT\\NO\\SUCH", "C:\\WDT\\HOLD", "cannot be made or entered"},
      {"Q:\\WORK", "C:\\WDT\\HOLD", "not in the drive table"},
      {"C:\\WDT\\..", "C:\\WDT\\HOLD", "root of drive C:"},
      {"C:\\WDT", "C:\\WDT\\HOLD", "the upload's directory"},
      {"C:\\WDT\\WORK", "c:\\wdt\\work\\hold", "the holding directory"},
      {"C:\\WDT\\WORK", "C:\\WDT\\UP\\..\\WORK", "the holding directory"},
  };
  write_c_file("WDT/WORK/HOLD/HELD.ZIP", "held before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work_dir);
    state.config.work_dir = c.work_dir;
    state.config.holding_dir = c.holding_dir;
    EXPECT_FALSE(enter_work_directory(state));
    EXPECT_FALSE(state.work_dir_entered);
    EXPECT_NE(state.work_dir_problem.find(c.reason), std::string::npos) << state.work_dir_problem;
    EXPECT_EQ(current(), "C:\\WDT");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/WORK/LEFT OVER.TXT"), "left by a killed pass");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/WORK/HOLD/HELD.ZIP"), "held before");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/UP/A.ZIP"), "upload");
  }
  // The node directory inside it.
  state.config.work_dir = "C:\\WDT\\WORK";
  state.config.holding_dir = "C:\\WDT\\HOLD";
  state.config.node_dir = "C:\\WDT\\WORK\\PCB";
  EXPECT_FALSE(enter_work_directory(state));
  EXPECT_NE(state.work_dir_problem.find("the node directory"), std::string::npos);
}

// Links: a work directory reached through one is refused, whatever it leads
// to, and so is a holding, virus or node directory whose link leads inside
// the work directory; nothing at either end is touched.
TEST_F(WorkDirectory, LinksAreRefusedAndNothingAtEitherEndIsTouched) {
  const fs::path outside = fs::temp_directory_path() / ("sgt-wdt-outside-" + std::to_string(getpid()));
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside / "KEEP.TXT") << "outside the drive table";
  write_c_file("WDT/WORK/REALHOLD/HELD.ZIP", "held before");
  write_c_file("WDT/PCB/SGT.CFG", "the board's configuration");
  fs::create_directory_symlink(test_drive_c() / "WDT", test_drive_c() / "WDT/BOARD");
  fs::create_directory_symlink(outside, test_drive_c() / "WDT/OUT");
  fs::create_directory_symlink(test_drive_c() / "WDT/WORK/REALHOLD", test_drive_c() / "WDT/HOLDLINK");
  fs::create_directory_symlink(test_drive_c() / "WDT/WORK", test_drive_c() / "WDT/WORKLINK");
  const struct {
    const char* work_dir;
    const char* holding_dir;
    const char* node_dir;
    const char* reason;
  } cases[] = {
      {"C:\\WDT\\BOARD", "C:\\WDT\\HOLD", "C:\\WDT\\PCB", "symbolic link"},
      {"C:\\WDT\\BOARD\\WORK", "C:\\WDT\\HOLD", "C:\\WDT\\PCB", "symbolic link"},
      {"C:\\WDT\\OUT", "C:\\WDT\\HOLD", "C:\\WDT\\PCB", "symbolic link"},
      // Not there yet, below a link out of the drives: not made there.
      {"C:\\WDT\\OUT\\WORK", "C:\\WDT\\HOLD", "C:\\WDT\\PCB", "symbolic link"},
      {"C:\\WDT\\WORKLINK", "C:\\WDT\\HOLD", "C:\\WDT\\PCB", "symbolic link"},
      {"C:\\WDT\\WORK", "C:\\WDT\\HOLDLINK", "C:\\WDT\\PCB", "the holding directory"},
      {"C:\\WDT\\WORK", "C:\\WDT\\HOLD", "C:\\WDT\\WORKLINK\\PCB", "the node directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work_dir);
    state.config.work_dir = c.work_dir;
    state.config.holding_dir = c.holding_dir;
    state.config.node_dir = c.node_dir;
    EXPECT_FALSE(enter_work_directory(state));
    EXPECT_FALSE(state.work_dir_entered);
    EXPECT_NE(state.work_dir_problem.find(c.reason), std::string::npos) << state.work_dir_problem;
    EXPECT_EQ(current(), "C:\\WDT");
    EXPECT_EQ(read_host_file(outside / "KEEP.TXT"), "outside the drive table");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/WORK/REALHOLD/HELD.ZIP"), "held before");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/WORK/LEFT OVER.TXT"), "left by a killed pass");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/PCB/SGT.CFG"), "the board's configuration");
    EXPECT_EQ(read_host_file(test_drive_c() / "WDT/UP/A.ZIP"), "upload");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "KEEP.TXT");

  // Entered as a directory of its own, then swapped for a link while the
  // pass ran: the end of the pass empties nothing.
  state.config.work_dir = "C:\\WDT\\W2";
  state.config.holding_dir = "C:\\WDT\\HOLD";
  state.config.node_dir = "C:\\WDT\\PCB";
  ASSERT_TRUE(enter_work_directory(state)) << state.work_dir_problem;
  ASSERT_EQ(dos_chdir("C:\\WDT"), dos_ok);
  // The directory entered stays under another name, so that nothing new
  // can take its inode.
  fs::rename(test_drive_c() / "WDT/W2", test_drive_c() / "WDT/ENTERED");
  fs::create_directory_symlink(outside, test_drive_c() / "WDT/W2");
  empty_work_directory(state);
  EXPECT_EQ(read_host_file(outside / "KEEP.TXT"), "outside the drive table");
  // And another directory of the same name now.
  fs::remove(test_drive_c() / "WDT/W2");
  write_c_file("WDT/W2/NEW.TXT", "not the pass's");
  empty_work_directory(state);
  EXPECT_EQ(read_host_file(test_drive_c() / "WDT/W2/NEW.TXT"), "not the pass's");
  fs::remove_all(outside);
}

}  // namespace
