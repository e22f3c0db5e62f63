// The host's whole-directory erase and whole-file replacement behind DOS paths.
#include "platform/dos_bulk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/dos_tree.h"

namespace fs = std::filesystem;

namespace {

class DosBulk : public DosTree {};

TEST_F(DosBulk, EmptyDirectoryRemovesEverythingWhateverItsNameAndFollowsNoLink) {
  write_host("WORK/PLAIN.TXT", "x");
  write_host("WORK/a long host name.text", "x");
  write_host("WORK/.sgt-private/deep/er/FILE", "x");
  write_host("WORK/SUB/IN.TXT", "x");
  fs::create_directories(c() + "/WORK/EMPTY");
  write_host("WORK/LOCKED/IN.TXT", "x");
  chmod((c() + "/WORK/LOCKED").c_str(), 0);
  chmod((c() + "/WORK/PLAIN.TXT").c_str(), 0444);
  write_host("KEEP/OUTSIDE.TXT", "outside");
  fs::create_symlink(c() + "/KEEP/OUTSIDE.TXT", c() + "/WORK/LINK.TXT");
  fs::create_directory_symlink(c() + "/KEEP", c() + "/WORK/DIRLINK");
  fs::create_symlink("/nonexistent", c() + "/WORK/DANGLING");
  uint64_t left = 99;
  EXPECT_EQ(dos_empty_directory("C:\\WORK", &left), dos_ok);
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(fs::is_directory(c() + "/WORK"));
  EXPECT_TRUE(fs::is_empty(c() + "/WORK"));
  EXPECT_EQ(read_host("KEEP/OUTSIDE.TXT"), "outside");
}

TEST_F(DosBulk, EmptyDirectoryThroughALinkEmptiesItsTargetAndErrorsAreDos) {
  write_host("REAL/A.TXT", "x");
  fs::create_directory_symlink(c() + "/REAL", c() + "/WORKLINK");
  uint64_t left = 7;
  EXPECT_EQ(dos_empty_directory("C:\\WORKLINK", &left), dos_ok);
  EXPECT_TRUE(fs::is_empty(c() + "/REAL"));
  left = 7;
  EXPECT_EQ(dos_empty_directory("C:\\NO\\SUCH", &left), dos_path_not_found);
  EXPECT_EQ(dos_empty_directory("Q:\\WORK", &left), dos_invalid_drive);
  write_host("FILE.TXT", "x");
  EXPECT_EQ(dos_empty_directory("C:\\FILE.TXT", &left), dos_path_not_found);
  EXPECT_EQ(left, 7u);
}

TEST_F(DosBulk, ReplaceFileIsOneStepAndKeepsTheTargetsPermissions) {
  write_host("LISTS/OLD.LST", "old list");
  chmod((c() + "/LISTS/OLD.LST").c_str(), 0640);
  write_host("LISTS/NEW.$$$", "the whole new list");
  EXPECT_EQ(dos_replace_file("C:\\LISTS\\NEW.$$$", "C:\\LISTS\\OLD.LST"), dos_ok);
  EXPECT_EQ(read_host("LISTS/OLD.LST"), "the whole new list");
  EXPECT_FALSE(host_exists("LISTS/NEW.$$$"));
  struct stat st {};
  ASSERT_EQ(stat((c() + "/LISTS/OLD.LST").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link named as the target: the file behind it is replaced, the link stays.
  write_host("REAL.LST", "real");
  fs::create_symlink(c() + "/REAL.LST", c() + "/LINK.LST");
  write_host("NEW.$$$", "new");
  EXPECT_EQ(dos_replace_file("C:\\NEW.$$$", "C:\\LINK.LST"), dos_ok);
  EXPECT_TRUE(fs::is_symlink(c() + "/LINK.LST"));
  EXPECT_EQ(read_host("REAL.LST"), "new");

  EXPECT_EQ(dos_replace_file("C:\\MISSING.$$$", "C:\\REAL.LST"), dos_file_not_found);
  EXPECT_EQ(read_host("REAL.LST"), "new");
}

}  // namespace
