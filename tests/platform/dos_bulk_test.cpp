// The host's whole-directory erase and whole-file replacement behind DOS paths.
#include "platform/dos_bulk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

// The whole text in one rename: a new file, a replaced one with its
// permissions, a link written where it points (its temporary in the target's
// directory, which may be on another drive), no temporary left behind, and
// DOS's errors for a path that cannot be.
TEST_F(DosBulk, WriteWholeFileReplacesInOneStepAndLeavesNoTemporary) {
  fs::create_directories(c() + "/CFG");
  EXPECT_EQ(dos_write_whole_file("C:\\CFG\\NEW.CFG", "first"), dos_ok);
  EXPECT_EQ(read_host("CFG/NEW.CFG"), "first");
  chmod((c() + "/CFG/NEW.CFG").c_str(), 0600);
  EXPECT_EQ(dos_write_whole_file("C:\\CFG\\new.cfg", "second"), dos_ok);
  EXPECT_EQ(read_host("CFG/NEW.CFG"), "second");
  struct stat st {};
  ASSERT_EQ(stat((c() + "/CFG/NEW.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::create_directories(root_ + "/elsewhere");
  std::ofstream(root_ + "/elsewhere/REAL.CFG") << "real";
  fs::create_symlink(root_ + "/elsewhere/REAL.CFG", c() + "/CFG/LINK.CFG");
  EXPECT_EQ(dos_write_whole_file("C:\\CFG\\LINK.CFG", "through"), dos_ok);
  EXPECT_TRUE(fs::is_symlink(c() + "/CFG/LINK.CFG"));
  std::ifstream real(root_ + "/elsewhere/REAL.CFG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(real), {}), "through");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/elsewhere"), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(c() + "/CFG"), {}), 2);

  // A read-only file, named or behind a link, is refused and kept.
  chmod((root_ + "/elsewhere/REAL.CFG").c_str(), 0444);
  EXPECT_EQ(dos_write_whole_file("C:\\CFG\\LINK.CFG", "refused"), dos_access_denied);
  chmod((root_ + "/elsewhere/REAL.CFG").c_str(), 0644);
  fs::create_directories(c() + "/CFG/SUB.CFG");
  EXPECT_EQ(dos_write_whole_file("C:\\CFG\\SUB.CFG", "x"), dos_access_denied);
  fs::remove(c() + "/CFG/SUB.CFG");
  EXPECT_EQ(dos_write_whole_file("C:\\NOWHERE\\A.CFG", "x"), dos_path_not_found);
  EXPECT_EQ(dos_write_whole_file("Q:\\A.CFG", "x"), dos_invalid_drive);
  chmod((c() + "/CFG").c_str(), 0500);
  if (access((c() + "/CFG").c_str(), W_OK) != 0) {  // not as root
    EXPECT_EQ(dos_write_whole_file("C:\\CFG\\NEW.CFG", "third"), dos_access_denied);
  }
  chmod((c() + "/CFG").c_str(), 0700);
  EXPECT_EQ(read_host("CFG/NEW.CFG"), "second");
}

TEST_F(DosBulk, HostLocationResolvesLinksAndTellsOnesPastTheDrivesRoot) {
  fs::create_directories(c() + "/WORK/SUB");
  fs::create_directories(root_ + "/outside");
  fs::create_directory_symlink(c(), c() + "/ROOTLINK");
  fs::create_directory_symlink(root_ + "/outside", c() + "/OUT");
  fs::create_directory_symlink(c() + "/WORK/SUB", c() + "/HOLD");
  fs::create_symlink("/nonexistent/place", c() + "/DANGLING");
  struct stat sub {};
  ASSERT_EQ(stat((c() + "/WORK/SUB").c_str(), &sub), 0);
  const struct {
    const char* path;
    std::string real;
    bool exists;
    bool through_link;
  } cases[] = {
      {"C:\\WORK", c() + "/WORK", true, false},           {"c:\\work\\sub", c() + "/WORK/SUB", true, false},
      {"C:\\WORK\\NEW", c() + "/WORK/NEW", false, false}, {"C:\\ROOTLINK", c(), true, true},
      {"C:\\ROOTLINK\\WORK", c() + "/WORK", true, true},  {"C:\\OUT", root_ + "/outside", true, true},
      {"C:\\HOLD", c() + "/WORK/SUB", true, true},        {"C:\\DANGLING", c() + "/DANGLING", false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    DosHostLocation location;
    ASSERT_EQ(dos_host_location(k.path, &location), dos_ok);
    EXPECT_EQ(location.real_path, k.real);
    EXPECT_EQ(location.exists, k.exists);
    EXPECT_EQ(location.through_link, k.through_link);
  }
  DosHostLocation hold;
  ASSERT_EQ(dos_host_location("C:\\HOLD", &hold), dos_ok);
  EXPECT_EQ(hold.device, uint64_t(sub.st_dev));
  EXPECT_EQ(hold.inode, uint64_t(sub.st_ino));

  // A drive whose root is itself a link: the table maps it, so it counts as
  // the operator's own.
  fs::create_directory_symlink(d(), root_ + "/dlink");
  fs::create_directories(d() + "/WORK");
  const std::string table = "C=" + c() + ";D=" + root_ + "/dlink";
  setenv("SGT_DRIVES", table.c_str(), 1);
  dos_files_start();
  DosHostLocation on_d;
  ASSERT_EQ(dos_host_location("D:\\WORK", &on_d), dos_ok);
  EXPECT_EQ(on_d.real_path, d() + "/WORK");
  EXPECT_FALSE(on_d.through_link);
  EXPECT_EQ(dos_host_location("Q:\\WORK", &on_d), dos_path_not_found);
}

}  // namespace
