// The shared file helpers over a temporary drive tree.
#include "common/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>

#include "tests/support/dos_tree.h"

namespace {

using FileHelpers = DosTree;

}  // namespace

TEST_F(FileHelpers, FindsFilesButNeverDirectories) {
  write_host("WORK/A.TXT", "aaa");
  write_host("WORK/HIDDEN.DAT", "hh");
  write_host("WORK/long name.txt", "x");
  std::filesystem::create_directories(c() + "/WORK/SUBDIR");
  ASSERT_EQ(dos_set_attributes("C:\\WORK\\HIDDEN.DAT", AttrHidden | AttrSystem | AttrReadOnly), dos_ok);

  EXPECT_TRUE(file_exists("C:\\WORK\\A.TXT"));
  EXPECT_TRUE(file_exists("C:\\WORK\\HIDDEN.DAT"));
  EXPECT_TRUE(file_exists("c:\\work\\*.dat"));
  EXPECT_FALSE(file_exists("C:\\WORK\\SUBDIR"));
  EXPECT_FALSE(file_exists("C:\\WORK\\NONE.TXT"));
  EXPECT_FALSE(file_exists(""));
  EXPECT_FALSE(file_exists("Q:\\X"));

  // A.TXT and HIDDEN.DAT count, whatever their attributes; the directory and the name that does
  // not fit the 8.3 form do not.
  EXPECT_EQ(count_files("C:\\WORK\\*.*"), 2);
  EXPECT_EQ(count_files("C:\\WORK\\*.ZIP"), 0);
  EXPECT_EQ(count_files("C:\\NOWHERE\\*.*"), 0);
  EXPECT_EQ(file_size("C:\\WORK\\A.TXT"), 3);
  EXPECT_EQ(file_size("C:\\WORK\\*.DAT"), 2);
  // A directory gives -1 just as a missing file does, which keeps 0 free for an empty file.
  EXPECT_EQ(file_size("C:\\WORK\\SUBDIR"), -1);
  EXPECT_EQ(file_size("C:\\WORK\\NONE"), -1);
}

TEST_F(FileHelpers, ListFilesFillsPaddedNamesUpToTheArraySize) {
  for (const char* name : {"one.txt", "TWO.ZIP", "THREE", "FOUR.C"})
    write_host(std::string("L/") + name, "x");
  // Slot 0 carries the pattern and the slots after it receive the names, so the array size limits
  // how many can be returned: four matches need five slots.
  std::vector<std::string> names(1 + count_files("C:\\L\\*.*"));
  names[0] = "C:\\L\\*.*";
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(list_files(names), 4);
  std::vector<std::string> got(names.begin() + 1, names.end());
  std::sort(got.begin(), got.end());
  // Names come back in upper case and padded with blanks to 12, the length of a full 8.3 name.
  EXPECT_EQ(got, (std::vector<std::string>{"FOUR.C      ", "ONE.TXT     ", "THREE       ", "TWO.ZIP     "}));

  std::vector<std::string> small = {"C:\\L\\*.*", "", ""};
  // Four files match but only two slots are free; the result is the number filled, not the number
  // found.
  EXPECT_EQ(list_files(small), 2);
  EXPECT_EQ(small[1].size(), 12u);
  EXPECT_EQ(small[0], "C:\\L\\*.*");
  std::vector<std::string> none = {"C:\\L\\*.ARJ", "untouched"};
  EXPECT_EQ(list_files(none), 0);
  EXPECT_EQ(none[1], "untouched");
}

TEST_F(FileHelpers, CopyFileCopiesBlocksAndTheDate) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += char('A' + i % 26);  // not a multiple of 4096
  write_host("SRC.DAT", content);
  utimbuf when{715000000, 715000000};
  utime((c() + "/SRC.DAT").c_str(), &when);
  write_host("DST.DAT", std::string(20000, 'z'));  // longer: truncated

  ASSERT_TRUE(copy_file("C:\\SRC.DAT", "C:\\DST.DAT"));
  EXPECT_EQ(read_host("DST.DAT"), content);
  struct stat st {};
  stat((c() + "/DST.DAT").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 715000000 & ~1);  // DOS keeps even seconds

  ASSERT_TRUE(copy_file("C:\\SRC.DAT", "D:\\COPY.DAT"));
  EXPECT_EQ(read_host(d() + "/COPY.DAT"), content);
  write_host("EMPTY", "");
  ASSERT_TRUE(copy_file("C:\\EMPTY", "C:\\EMPTY2"));
  EXPECT_EQ(read_host("EMPTY2"), "");
}

TEST_F(FileHelpers, CopyFileFailuresLeaveNoPartialDestination) {
  write_host("SRC.DAT", std::string(10000, 's'));
  EXPECT_FALSE(copy_file("C:\\NONE.DAT", "C:\\DST.DAT"));
  EXPECT_FALSE(host_exists("DST.DAT"));
  EXPECT_FALSE(copy_file("C:\\SRC.DAT", "C:\\NODIR\\DST.DAT"));

  // A disk that fills up part-way: the partial copy is deleted.
  host_files_set_write_limit(5000);
  // With room for 5000 of the 10000 bytes, the failure comes after part of the data has been
  // written.
  EXPECT_FALSE(copy_file("C:\\SRC.DAT", "C:\\DST.DAT"));
  // Lifted at once, so that the limit cannot be what makes the copies below fail.
  host_files_set_write_limit(-1);
  EXPECT_FALSE(host_exists("DST.DAT"));

  // Copying a file onto itself must not empty it.
  EXPECT_FALSE(copy_file("C:\\SRC.DAT", "c:\\src.dat"));
  EXPECT_EQ(read_host("SRC.DAT").size(), 10000u);

  // A read-only destination is refused and kept.
  write_host("RO.DAT", "keep");
  chmod((c() + "/RO.DAT").c_str(), 0444);
  EXPECT_FALSE(copy_file("C:\\SRC.DAT", "C:\\RO.DAT"));
  EXPECT_EQ(read_host("RO.DAT"), "keep");
}

TEST_F(FileHelpers, DeleteTreeRemovesEverythingAndRestoresTheCurrentDirectory) {
  write_host("WORK/A.TXT", "a");
  write_host("WORK/SUB/B.TXT", "b");
  write_host("WORK/SUB/DEEP/C.TXT", "c");
  write_host("OTHER/KEEP.TXT", "k");
  ASSERT_EQ(dos_set_attributes("C:\\WORK\\A.TXT", AttrReadOnly | AttrHidden | AttrSystem), dos_ok);
  ASSERT_EQ(dos_set_attributes("C:\\WORK\\SUB", AttrHidden), dos_ok);
  chmod((c() + "/WORK/SUB/B.TXT").c_str(), 0444);
  // The current directory of C: lies outside the tree and the current drive is another one; both
  // must be the same afterwards. DOS numbers drives in two ways: selecting one counts A: as 0, so
  // 3 is D:, while asking for a directory counts A: as 1, so 3 is C:.
  ASSERT_EQ(dos_chdir("C:\\OTHER"), dos_ok);
  ASSERT_EQ(dos_set_current_drive(3), dos_ok);

  EXPECT_TRUE(delete_tree("C:\\WORK"));
  EXPECT_FALSE(host_exists("WORK"));
  EXPECT_TRUE(host_exists("OTHER/KEEP.TXT"));
  EXPECT_EQ(dos_get_current_drive(), 3);
  std::string dir;
  ASSERT_EQ(dos_get_current_directory(3, &dir), dos_ok);
  EXPECT_EQ(dir, "OTHER");
  EXPECT_FALSE(delete_tree("C:\\WORK"));
}

TEST_F(FileHelpers, DeleteTreeOfTheCurrentDirectoryStepsOutOfIt) {
  write_host("WORK/SUB/B.TXT", "b");
  // DOS does not remove a current directory, so the deletion has to move out of the tree first.
  // The empty string expected below is the root.
  ASSERT_EQ(dos_chdir("C:\\WORK\\SUB"), dos_ok);
  EXPECT_TRUE(delete_tree("C:\\WORK"));
  EXPECT_FALSE(host_exists("WORK"));
  std::string dir;
  ASSERT_EQ(dos_get_current_directory(0, &dir), dos_ok);
  EXPECT_EQ(dir, "");
}

TEST_F(FileHelpers, DeleteTreeNeverFollowsLinks) {
  write_host("OUTSIDE/KEEP.TXT", "keep");
  write_host("WORK/A.TXT", "a");
  // Links inside the tree go with it, but what they point to must stay: KEEP.TXT can be reached
  // through both of them.
  std::filesystem::create_directory_symlink(c() + "/OUTSIDE", c() + "/WORK/LINKDIR");
  std::filesystem::create_symlink(c() + "/OUTSIDE/KEEP.TXT", c() + "/WORK/LINK.TXT");
  std::filesystem::create_directory_symlink(c() + "/OUTSIDE", c() + "/TOPLINK");

  EXPECT_FALSE(delete_tree("C:\\TOPLINK"));  // the tree itself a link: nothing happens
  EXPECT_TRUE(host_exists("TOPLINK"));
  EXPECT_TRUE(delete_tree("C:\\WORK"));
  EXPECT_FALSE(host_exists("WORK"));
  EXPECT_EQ(read_host("OUTSIDE/KEEP.TXT"), "keep");
}

TEST_F(FileHelpers, DeleteTreeStopsAtTheFirstErrorAndRefusesARoot) {
  write_host("WORK/A.TXT", "a");
  write_host("WORK/Z/B.TXT", "b");
  uint16_t handle = 0;
  // An open handle that denies all sharing keeps B.TXT from being deleted, which is the error the
  // deletion has to stop at.
  ASSERT_EQ(dos_open("C:\\WORK\\Z\\B.TXT", OpenRead | ShareDenyAll, &handle), dos_ok);
  EXPECT_FALSE(delete_tree("C:\\WORK"));
  EXPECT_TRUE(host_exists("WORK/Z/B.TXT"));
  dos_close(handle);
  EXPECT_FALSE(delete_tree("C:\\"));
  EXPECT_FALSE(delete_tree("D:"));
  EXPECT_TRUE(host_exists("WORK/Z/B.TXT"));
  EXPECT_FALSE(delete_tree("C:\\WORK\\A.TXT"));
  // A.TXT must have outlived the failed deletion of WORK above as well as this refusal.
  EXPECT_TRUE(host_exists("WORK/A.TXT"));
}

TEST_F(FileHelpers, CountLinesCountsCarriageReturns) {
  std::string thirty_five;
  for (int i = 0; i < 35; ++i) thirty_five += "LINE\r\n";
  std::string long_file;
  for (int i = 0; i < 3000; ++i) long_file += "0123456789\r\n";  // crosses 4096-byte blocks
  // A carriage return ends a line, line feeds count for nothing, and any other byte after the last
  // carriage return makes one more line: A, CR, LF, B is 2, and a lone 1Ah after 35 full lines
  // makes 36.
  struct Case {
    std::string content;
    int expected;
  } cases[] = {
      {"", 0},
      {"A", 1},
      {"A\r\n", 1},
      {"A\r\nB", 2},
      {"A\nB\nC\n", 1},  // line feeds only: one line
      {"\n\n", 0},
      {"\r", 1},
      {"A\r\n\n\n", 1},
      {thirty_five, 35},
      {thirty_five.substr(0, thirty_five.size() - 2), 35},
      {thirty_five + "\r\n", 36},
      {thirty_five + "\x1a", 36},
      {long_file, 3000},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    write_host("CFG.TXT", cases[i].content);
    EXPECT_EQ(count_lines("C:\\CFG.TXT"), cases[i].expected) << "case " << i;
  }
  EXPECT_EQ(count_lines("C:\\NONE.TXT"), -1);
  std::filesystem::create_directories(c() + "/DIR");
  EXPECT_EQ(count_lines("C:\\DIR"), -1);
}
