// Paths resolved one after the other in the same directory, while that
// directory changes under them on the host: removed, replaced by a file or a
// link, recreated under another spelling. Each answer is the one a fresh
// look would give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos_files.h"
#include "tests/support/dos_tree.h"

namespace fs = std::filesystem;

namespace {

using DirectoryMemo = DosTree;

void make_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string host_of(const std::string& dos) {
  std::string host;
  return dos_host_path(dos, &host) == dos_ok ? host : "";
}

TEST_F(DirectoryMemo, FollowsTheDirectoryAsTheHostChangesIt) {
  fs::create_directories(c() + "/WORK");
  make_file(c() + "/WORK/A.TXT", "a");
  make_file(c() + "/WORK/B.TXT", "b");
  uint16_t attributes = 0;
  ASSERT_EQ(dos_get_attributes("C:\\WORK\\A.TXT", &attributes), dos_ok);
  EXPECT_EQ(dos_delete("C:\\WORK\\B.TXT"), dos_ok);
  EXPECT_FALSE(fs::exists(c() + "/WORK/B.TXT"));
  // A missing entry in a directory still there is file not found.
  EXPECT_EQ(dos_delete("C:\\WORK\\B.TXT"), dos_file_not_found);

  // The directory gone: the path, not the file, is missing.
  fs::remove_all(c() + "/WORK");
  EXPECT_EQ(dos_get_attributes("C:\\WORK\\A.TXT", &attributes), dos_path_not_found);
  EXPECT_EQ(dos_delete("C:\\WORK\\A.TXT"), dos_path_not_found);

  // Back under another spelling: found there.
  fs::create_directories(c() + "/work");
  make_file(c() + "/work/a.txt", "a");
  EXPECT_EQ(host_of("C:\\WORK\\A.TXT"), c() + "/work/a.txt");
  EXPECT_EQ(dos_delete("C:\\WORK\\A.TXT"), dos_ok);
  EXPECT_FALSE(fs::exists(c() + "/work/a.txt"));

  // A file in its place: no directory there.
  fs::remove_all(c() + "/work");
  make_file(c() + "/WORK", "not a directory");
  EXPECT_EQ(dos_get_attributes("C:\\WORK\\A.TXT", &attributes), dos_path_not_found);
  uint16_t handle = 0;
  EXPECT_EQ(dos_create("C:\\WORK\\NEW.TXT", 0, &handle), dos_path_not_found);

  // A link to a directory is a way through, as on a first look.
  fs::remove(c() + "/WORK");
  fs::create_directories(d() + "/elsewhere");
  make_file(d() + "/elsewhere/A.TXT", "linked");
  fs::create_directory_symlink(d() + "/elsewhere", c() + "/WORK");
  EXPECT_EQ(dos_get_attributes("C:\\WORK\\A.TXT", &attributes), dos_ok);
}

TEST_F(DirectoryMemo, NewFilesInTheSameDirectoryLandThere) {
  fs::create_directories(c() + "/OUT");
  for (const char* name : {"C:\\OUT\\ONE.TXT", "C:\\OUT\\TWO.TXT"}) {
    uint16_t handle = 0;
    ASSERT_EQ(dos_create(name, 0, &handle), dos_ok) << name;
    EXPECT_EQ(dos_close(handle), dos_ok);
  }
  EXPECT_TRUE(fs::exists(c() + "/OUT/ONE.TXT"));
  EXPECT_TRUE(fs::exists(c() + "/OUT/TWO.TXT"));
  // The same names on another drive are another directory.
  fs::create_directories(d() + "/OUT");
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("D:\\OUT\\ONE.TXT", 0, &handle), dos_ok);
  EXPECT_EQ(dos_close(handle), dos_ok);
  EXPECT_TRUE(fs::exists(d() + "/OUT/ONE.TXT"));
  // Wildcards look in the directory too.
  DosFindData found{};
  EXPECT_EQ(dos_find_first("C:\\OUT\\*.TXT", 0, &found), dos_ok);
  fs::remove_all(c() + "/OUT");
  EXPECT_NE(dos_find_first("C:\\OUT\\*.TXT", 0, &found), dos_ok);
}

}  // namespace
