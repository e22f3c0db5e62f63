// The DOS file services over a temporary drive tree.
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "tests/support/dos_tree.h"

namespace {

using DosFiles = DosTree;

std::set<std::string> find_all(const std::string& pattern, uint16_t attributes) {
  std::set<std::string> names;
  DosFindData found{};
  for (DosError e = dos_find_first(pattern, attributes, &found); e == dos_ok; e = dos_find_next(&found))
    names.insert(found.name);
  return names;
}

std::string read_all(uint16_t handle) {
  std::string text;
  char buffer[100];
  uint16_t got = 0;
  while (dos_read(handle, buffer, sizeof buffer, &got) == dos_ok && got > 0) text.append(buffer, got);
  return text;
}

DosError write_text(uint16_t handle, const std::string& text) {
  uint16_t done = 0;
  return dos_write(handle, text.data(), uint16_t(text.size()), &done);
}

}  // namespace

// ------------------------------------------------------------ drives

TEST_F(DosFiles, DriveTableComesFromTheSettingWithZForTheStandIns) {
  const std::string table = dos_drive_table_text();
  EXPECT_EQ(table.rfind("C=" + c() + ";D=" + d() + ";Z=", 0), 0u) << table;
  // The stand-ins' folder: "dos" beside the test program's "bin" folder.
  std::error_code ignored;
  if (std::filesystem::is_directory(SGT_DOS_DIR, ignored))
    EXPECT_EQ(table.substr(table.find(";Z=") + 3), std::filesystem::canonical(SGT_DOS_DIR).string());
  else
    EXPECT_GT(table.size(), table.find(";Z=") + 3);

  // A table that maps Z: itself keeps it; an empty or malformed one falls back to C=/.
  setenv("SGT_DRIVES", ("z=" + d() + "/;junk;Q").c_str(), 1);
  dos_files_start();
  EXPECT_EQ(dos_drive_table_text(), "Z=" + d());
  setenv("SGT_DRIVES", "", 1);
  dos_files_start();
  EXPECT_EQ(dos_drive_table_text().rfind("C=/;Z=", 0), 0u);
}

// A typo in the table is told, never turned quietly into another table: an
// entry that is not LETTER=DIRECTORY is left out (and the host's root does
// not stand in for it), a comma between entries makes one drive whose
// directory is not there, and a missing directory is named.
TEST_F(DosFiles, DriveTableTyposAreToldWithTheirReasons) {
  std::filesystem::create_directories(d() + "/bbs");
  const struct {
    std::string table;
    std::string words;   // "" when the table is sound
    std::string mapped;  // the table as children get it, Z: left out
  } cases[] = {
      {"C=" + d() + "/bbs", "", "C=" + d() + "/bbs"},
      {"C=" + d() + "/bbs;;D=" + d() + ";", "", "C=" + d() + "/bbs;D=" + d()},
      {"C:" + d() + "/bbs", "entry \"C:" + d() + "/bbs\" is not LETTER=DIRECTORY", ""},
      {"C=" + d() + "/bbs,D=" + d(), "which is not a directory (entries are separated by ';', not ',')",
       "C=" + d() + "/bbs,D=" + d()},
      {"C=" + d() + "/bbs;D=" + d() + "/none", "maps drive D: to " + d() + "/none, which is not a directory",
       "C=" + d() + "/bbs;D=" + d() + "/none"},
      {"C=" + d() + ";C=" + d() + "/bbs", "gives drive C: twice", "C=" + d() + "/bbs"},
      {"1=" + d() + ";C=", "entry \"1=" + d() + "\" is not LETTER=DIRECTORY", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    setenv("SGT_DRIVES", c.table.c_str(), 1);
    dos_files_start();
    const auto& problems = dos_drive_table_problems();
    if (c.words.empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
      ASSERT_FALSE(problems.empty());
      EXPECT_NE(problems.front().find(c.words), std::string::npos) << problems.front();
    }
    const std::string table = dos_drive_table_text();
    EXPECT_EQ(table.substr(0, table.find("Z=")), c.mapped.empty() ? "" : c.mapped + ";");
  }
  // Only a table not given at all means the host's root.
  unsetenv("SGT_DRIVES");
  dos_files_start();
  EXPECT_TRUE(dos_drive_table_problems().empty());
  EXPECT_EQ(dos_drive_table_text().rfind("C=/;Z=", 0), 0u);
}

TEST_F(DosFiles, StartsOnTheDriveAndDirectoryHoldingTheHostDirectory) {
  std::filesystem::create_directories(d() + "/Board/node1");
  std::filesystem::current_path(d() + "/Board/node1");
  dos_files_start();
  EXPECT_EQ(dos_get_current_drive(), 3);
  std::string dir;
  ASSERT_EQ(dos_get_current_directory(0, &dir), dos_ok);
  EXPECT_EQ(dir, "BOARD\\NODE1");
  ASSERT_EQ(dos_get_current_directory(3, &dir), dos_ok);  // C:
  EXPECT_EQ(dir, "");

  // Outside every drive: the first mapped drive at its root.
  std::filesystem::current_path("/");
  dos_files_start();
  EXPECT_EQ(dos_get_current_drive(), 2);
}

TEST_F(DosFiles, ADriveBehindALinkStillHoldsTheHostDirectory) {
  // A child started in a directory of such a drive sees the resolved path.
  std::filesystem::create_directories(d() + "/real/node1");
  std::filesystem::create_directory_symlink(d() + "/real", root_ + "/board");
  setenv("SGT_DRIVES", ("C=" + c() + ";E=" + root_ + "/board").c_str(), 1);
  std::filesystem::current_path(root_ + "/board/node1");
  dos_files_start();
  EXPECT_EQ(dos_get_current_drive(), 4);
  std::string dir;
  ASSERT_EQ(dos_get_current_directory(0, &dir), dos_ok);
  EXPECT_EQ(dir, "NODE1");
  std::string dos;
  ASSERT_TRUE(dos_path_of_host(d() + "/real/node1/X.TXT", &dos));
  EXPECT_EQ(dos, "E:\\NODE1\\X.TXT");
}

TEST_F(DosFiles, UnmappedDrivesFail) {
  EXPECT_EQ(dos_set_current_drive(0), dos_invalid_drive);
  std::string text;
  EXPECT_EQ(dos_get_current_directory(1, &text), dos_invalid_drive);
  EXPECT_EQ(dos_host_path("Q:\\X", &text), dos_invalid_drive);
  uint16_t handle = 0;
  EXPECT_EQ(dos_open("Q:\\X", OpenRead, &handle), dos_path_not_found);
  EXPECT_EQ(dos_mkdir("Q:\\X"), dos_path_not_found);
  EXPECT_EQ(dos_set_current_drive(3), dos_ok);
  EXPECT_EQ(dos_get_current_drive(), 3);
}

// ------------------------------------------------------------ paths

TEST_F(DosFiles, ComponentsAreFoundWhateverTheirCase) {
  write_host("Board/Node1/pcboard.sys", "data");
  uint16_t handle = 0;
  ASSERT_EQ(dos_open("C:\\BOARD\\NODE1\\PCBOARD.SYS", OpenRead, &handle), dos_ok);
  EXPECT_EQ(read_all(handle), "data");
  dos_close(handle);
  ASSERT_EQ(dos_open("c:/board/NODE1/Pcboard.Sys", OpenRead, &handle), dos_ok);
  dos_close(handle);

  // A missing last component keeps its spelling; a missing directory fails.
  ASSERT_EQ(dos_create("C:\\BOARD\\node1\\PCBPASS.TXT", 0, &handle), dos_ok);
  dos_close(handle);
  EXPECT_TRUE(host_exists("Board/Node1/PCBPASS.TXT"));
  EXPECT_EQ(dos_create("C:\\BOARD\\NODE2\\PCBPASS.TXT", 0, &handle), dos_path_not_found);
  EXPECT_EQ(dos_open("C:\\BOARD\\NODE1\\NONE.TXT", OpenRead, &handle), dos_file_not_found);
  EXPECT_EQ(dos_open("C:\\BOARD\\NODE1\\PCBOARD.SYS\\X", OpenRead, &handle), dos_path_not_found);
  std::string host;
  ASSERT_EQ(dos_host_path("C:\\board\\NODE1\\NEW.DAT", &host), dos_ok);
  EXPECT_EQ(host, c() + "/Board/Node1/NEW.DAT");
}

TEST_F(DosFiles, RelativePathsDotsAndPerDriveDirectories) {
  write_host("WORK/SUB/A.TXT", "a");
  ASSERT_EQ(dos_chdir("\\WORK"), dos_ok);
  std::string full;
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"SUB\\A.TXT", "C:\\WORK\\SUB\\A.TXT"},
      {".\\SUB\\..\\B.TXT", "C:\\WORK\\B.TXT"},
      {"..", "C:\\"},
      {"C:x.txt", "C:\\WORK\\X.TXT"},
      {"D:x.txt", "D:\\X.TXT"},
      {"/work//sub/", "C:\\WORK\\SUB"},
      {"*.*", "C:\\WORK\\*.*"},
      {"NAME.", "C:\\WORK\\NAME"},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(dos_full_path(k.path, &full), dos_ok) << k.path;
    EXPECT_EQ(full, k.expected) << k.path;
  }
  EXPECT_EQ(dos_full_path("\\..", &full), dos_path_not_found);
  EXPECT_EQ(dos_full_path("A<B", &full), dos_path_not_found);

  // Changing D:'s directory leaves the current drive and C:'s directory alone.
  std::filesystem::create_directories(d() + "/files");
  ASSERT_EQ(dos_chdir("D:\\FILES"), dos_ok);
  EXPECT_EQ(dos_get_current_drive(), 2);
  ASSERT_EQ(dos_full_path("D:x", &full), dos_ok);
  EXPECT_EQ(full, "D:\\FILES\\X");
  std::string dir;
  ASSERT_EQ(dos_get_current_directory(0, &dir), dos_ok);
  EXPECT_EQ(dir, "WORK");
  EXPECT_EQ(dos_chdir("SUB\\A.TXT"), dos_path_not_found);
  EXPECT_EQ(dos_chdir("NOWHERE"), dos_path_not_found);
}

TEST_F(DosFiles, HostAndDosPathsMapBothWays) {
  std::string dos;
  ASSERT_TRUE(dos_path_of_host(d() + "/up/./Demo.zip", &dos));
  EXPECT_EQ(dos, "D:\\UP\\DEMO.ZIP");
  ASSERT_TRUE(dos_path_of_host(c(), &dos));
  EXPECT_EQ(dos, "C:\\");
  EXPECT_FALSE(dos_path_of_host("/definitely/not/mapped", &dos));
}

// ------------------------------------------------------------ finds

TEST_F(DosFiles, WildcardsMatchNameAndExtensionFields) {
  for (const char* name : {"readme.txt", "READ.ME", "PKZIP.EXE", "NOEXT", "A.B", "longfilename.txt",
                           ".hidden", "two.dots.txt", "bad+name.txt"})
    write_host(std::string("LIST/") + name, "x");
  std::filesystem::create_directories(c() + "/LIST/SUBDIR");
  struct Case {
    const char* pattern;
    std::set<std::string> expected;
  } cases[] = {
      {"*.*", {"README.TXT", "READ.ME", "PKZIP.EXE", "NOEXT", "A.B"}},
      {"*", {"NOEXT"}},  // "*" leaves the extension blank
      {"*.", {"NOEXT"}},
      {"READ*.*", {"README.TXT", "READ.ME"}},
      {"READ*X.TXT", {"README.TXT"}},  // what follows "*" in a field is ignored
      {"????.*", {"READ.ME", "A.B"}},
      {"?????", {"NOEXT"}},
      {"*.T?T", {"README.TXT"}},
      {"?.?", {"A.B"}},
      {"readme.txt", {"README.TXT"}},
      {"*.ZIP", {}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(find_all("C:\\LIST\\" + std::string(k.pattern), 0), k.expected) << k.pattern;
  EXPECT_EQ(find_all("C:\\LIST\\*.*", AttrDirectory).count("SUBDIR"), 1u);
  EXPECT_EQ(find_all("C:\\LIST\\*.*", AttrDirectory).count("."), 1u);
  EXPECT_EQ(find_all("C:\\LIST\\*.*", AttrDirectory).count(".."), 1u);
  EXPECT_EQ(find_all("C:\\*.*", AttrDirectory).count(".."), 0u);  // the root has none

  DosFindData found{};
  EXPECT_EQ(dos_find_first("C:\\LIST\\*.ZIP", 0, &found), dos_no_more_files);
  EXPECT_EQ(dos_find_first("C:\\LIST\\NONE.ZIP", 0, &found), dos_file_not_found);
  EXPECT_EQ(dos_find_first("C:\\NOWHERE\\*.*", 0, &found), dos_path_not_found);
  EXPECT_EQ(dos_find_first("C:\\LIST\\*.*", AttrVolumeLabel, &found), dos_no_more_files);
}

TEST_F(DosFiles, FindReportsSizeDateAndAttributes) {
  write_host("F/DATA.BIN", std::string(1234, 'x'));
  write_host("F/OLD.TXT", "o");
  write_host("F/RO.TXT", "r");
  chmod((c() + "/F/RO.TXT").c_str(), 0444);
  utimbuf old{315532800 - 86400 * 400, 315532800 - 86400 * 400};  // 1978
  utime((c() + "/F/OLD.TXT").c_str(), &old);

  DosFindData found{};
  ASSERT_EQ(dos_find_first("C:\\F\\DATA.BIN", 0, &found), dos_ok);
  EXPECT_EQ(+found.size, 1234u);
  EXPECT_EQ(+found.attributes, AttrArchive);
  EXPECT_STREQ(found.name, "DATA.BIN");
  ASSERT_EQ(dos_find_first("C:\\F\\OLD.TXT", 0, &found), dos_ok);
  EXPECT_EQ(+found.date, dos_pack_date(1980, 1, 1));
  EXPECT_EQ(+found.time, 0);
  ASSERT_EQ(dos_find_first("C:\\F\\RO.TXT", 0, &found), dos_ok);
  EXPECT_EQ(+found.attributes, AttrArchive | AttrReadOnly);
}

TEST_F(DosFiles, HiddenSystemAndDirectoriesOnlyWhenAskedFor) {
  write_host("H/PLAIN.TXT", "p");
  write_host("H/SECRET.TXT", "s");
  write_host("H/KERNEL.SYS", "k");
  std::filesystem::create_directories(c() + "/H/DIR");
  ASSERT_EQ(dos_set_attributes("C:\\H\\SECRET.TXT", AttrHidden), dos_ok);
  ASSERT_EQ(dos_set_attributes("C:\\H\\KERNEL.SYS", AttrSystem | AttrReadOnly), dos_ok);
  uint16_t attributes = 0;
  ASSERT_EQ(dos_get_attributes("C:\\H\\KERNEL.SYS", &attributes), dos_ok);
  EXPECT_EQ(attributes, AttrArchive | AttrSystem | AttrReadOnly);

  EXPECT_EQ(find_all("C:\\H\\*.*", 0), (std::set<std::string>{"PLAIN.TXT"}));
  EXPECT_EQ(find_all("C:\\H\\*.*", AttrHidden), (std::set<std::string>{"PLAIN.TXT", "SECRET.TXT"}));
  EXPECT_EQ(find_all("C:\\H\\*.*", AttrHidden | AttrSystem | AttrReadOnly),
            (std::set<std::string>{"PLAIN.TXT", "SECRET.TXT", "KERNEL.SYS"}));
  EXPECT_EQ(find_all("C:\\H\\*.*", AttrDirectory), (std::set<std::string>{".", "..", "PLAIN.TXT", "DIR"}));
  ASSERT_EQ(dos_set_attributes("C:\\H\\SECRET.TXT", 0), dos_ok);
  EXPECT_EQ(find_all("C:\\H\\*.*", 0).count("SECRET.TXT"), 1u);
  EXPECT_EQ(dos_set_attributes("C:\\H\\PLAIN.TXT", AttrDirectory), dos_access_denied);
}

TEST_F(DosFiles, NamesOnlySearchAppliesTheSameRules) {
  write_host("N/PLAIN.TXT", "p");
  write_host("N/SECRET.TXT", "s");
  write_host("N/long name.txt", "x");
  std::filesystem::create_directories(c() + "/N/DIR");
  ASSERT_EQ(dos_set_attributes("C:\\N\\SECRET.TXT", AttrHidden), dos_ok);
  for (uint16_t attributes : {0, int(AttrHidden), int(AttrHidden | AttrSystem), int(AttrDirectory),
                              int(AttrDirectory | AttrHidden | AttrSystem | AttrReadOnly)}) {
    std::set<std::string> names;
    DosFindData found{};
    for (DosError e = dos_find_first_name("C:\\N\\*.*", attributes, &found); e == dos_ok;
         e = dos_find_next(&found)) {
      names.insert(found.name);
      EXPECT_EQ(+found.size, 0u);
      EXPECT_EQ(
          found.attributes & AttrDirectory,
          std::string(found.name).find('.') == 0 || std::string(found.name) == "DIR" ? AttrDirectory : 0);
    }
    EXPECT_EQ(names, find_all("C:\\N\\*.*", attributes)) << attributes;
  }
  DosFindData found{};
  EXPECT_EQ(dos_find_first_name("C:\\N\\NONE.TXT", AttrHidden, &found), dos_file_not_found);
  EXPECT_EQ(dos_find_first_name("C:\\N\\SECRET.TXT", 0, &found), dos_file_not_found);
}

TEST_F(DosFiles, SearchesSurviveDeletionNestingAndAbandonment) {
  for (int i = 0; i < 50; ++i) write_host("S/F" + std::to_string(i) + ".TXT", "x");
  write_host("T/ONE.TXT", "1");
  // Deleting each file as it is found still visits every one of them.
  DosFindData outer{};
  int seen = 0;
  for (DosError e = dos_find_first("C:\\S\\*.TXT", 0, &outer); e == dos_ok; e = dos_find_next(&outer)) {
    ++seen;
    // A search in between does not disturb the outer one.
    DosFindData inner{};
    ASSERT_EQ(dos_find_first("C:\\T\\*.*", 0, &inner), dos_ok);
    EXPECT_EQ(dos_find_next(&inner), dos_no_more_files);
    ASSERT_EQ(dos_delete("C:\\S\\" + std::string(outer.name)), dos_ok);
  }
  EXPECT_EQ(seen, 50);
  EXPECT_EQ(dos_find_next(&outer), dos_no_more_files);

  // Abandoned searches are recycled; a stale one simply ends.
  DosFindData stale{};
  ASSERT_EQ(dos_find_first("C:\\T\\*.*", 0, &stale), dos_ok);
  for (int i = 0; i < 100; ++i) {
    DosFindData other{};
    ASSERT_EQ(dos_find_first("C:\\T\\*.*", 0, &other), dos_ok);
  }
  EXPECT_EQ(dos_find_next(&stale), dos_no_more_files);
  DosFindData garbage{};
  std::memset(garbage.reserved, 0xFF, sizeof garbage.reserved);
  EXPECT_EQ(dos_find_next(&garbage), dos_no_more_files);
}

// ------------------------------------------------------------ links

TEST_F(DosFiles, LinksAreNeverFollowedByFindsOrDeletes) {
  write_host("OUTSIDE/KEEP.TXT", "keep");
  chmod((c() + "/OUTSIDE/KEEP.TXT").c_str(), 0444);
  std::filesystem::create_directories(c() + "/L");
  std::filesystem::create_directory_symlink(c() + "/OUTSIDE", c() + "/L/DIRLINK");
  std::filesystem::create_symlink(c() + "/OUTSIDE/KEEP.TXT", c() + "/L/FILELINK");

  DosFindData found{};
  ASSERT_EQ(dos_find_first("C:\\L\\DIRLINK", AttrDirectory, &found), dos_ok);
  EXPECT_EQ(found.attributes & AttrDirectory, 0);
  EXPECT_EQ(find_all("C:\\L\\*.*", 0), (std::set<std::string>{"DIRLINK", "FILELINK"}));

  EXPECT_EQ(dos_set_attributes("C:\\L\\FILELINK", 0), dos_ok);
  struct stat st {};
  stat((c() + "/OUTSIDE/KEEP.TXT").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(dos_rmdir("C:\\L\\DIRLINK"), dos_path_not_found);
  EXPECT_EQ(dos_delete("C:\\L\\DIRLINK"), dos_ok);
  EXPECT_EQ(dos_delete("C:\\L\\FILELINK"), dos_ok);
  EXPECT_FALSE(host_exists("L/DIRLINK"));
  EXPECT_EQ(read_host("OUTSIDE/KEEP.TXT"), "keep");
}

// ------------------------------------------------------------ handles

TEST_F(DosFiles, ReadWriteSeekTruncate) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("C:\\F.DAT", 0, &handle), dos_ok);
  EXPECT_GE(handle, 5);
  ASSERT_EQ(write_text(handle, "hello world"), dos_ok);
  uint32_t position = 0;
  ASSERT_EQ(dos_seek(handle, -5, SeekEnd, &position), dos_ok);
  EXPECT_EQ(position, 6u);
  uint16_t done = 1;
  ASSERT_EQ(dos_write(handle, "", 0, &done), dos_ok);  // truncates here
  EXPECT_EQ(done, 0);
  ASSERT_EQ(dos_seek(handle, 0, SeekStart, &position), dos_ok);
  EXPECT_EQ(read_all(handle), "hello ");
  ASSERT_EQ(dos_seek(handle, -2, SeekCurrent, &position), dos_ok);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(dos_seek(handle, -10, SeekCurrent, &position), dos_invalid_function);
  EXPECT_EQ(dos_seek(handle, 0, 7, &position), dos_invalid_function);
  ASSERT_EQ(dos_close(handle), dos_ok);
  EXPECT_EQ(dos_close(handle), dos_invalid_handle);
  EXPECT_EQ(read_host("F.DAT"), "hello ");

  ASSERT_EQ(dos_open("C:\\F.DAT", OpenRead, &handle), dos_ok);
  EXPECT_EQ(write_text(handle, "x"), dos_access_denied);
  dos_close(handle);
  ASSERT_EQ(dos_open("C:\\F.DAT", OpenWrite, &handle), dos_ok);
  char buffer[4];
  EXPECT_EQ(dos_read(handle, buffer, 4, &done), dos_access_denied);
  dos_close(handle);
  EXPECT_EQ(dos_open("C:\\F.DAT", 0x03, &handle), dos_invalid_access);
  EXPECT_EQ(dos_open("C:\\F.DAT", 0x50, &handle), dos_invalid_access);
  EXPECT_EQ(dos_open("C:\\", OpenRead, &handle), dos_access_denied);
  std::filesystem::create_directories(c() + "/ADIR");
  EXPECT_EQ(dos_open("C:\\ADIR", OpenRead, &handle), dos_access_denied);
  EXPECT_EQ(dos_create("C:\\ADIR", 0, &handle), dos_access_denied);
}

TEST_F(DosFiles, HandlesRunOutAndCloseAllFreesThem) {
  write_host("X.TXT", "x");
  std::vector<uint16_t> opened;
  uint16_t handle = 0;
  while (dos_open("C:\\X.TXT", OpenRead, &handle) == dos_ok) opened.push_back(handle);
  EXPECT_EQ(opened.size(), 15u);  // 20 handles, 5 standard
  EXPECT_EQ(dos_open("C:\\X.TXT", OpenRead, &handle), dos_too_many_open_files);
  dos_close_all();
  ASSERT_EQ(dos_open("C:\\X.TXT", OpenRead, &handle), dos_ok);
  EXPECT_EQ(handle, 5);
  EXPECT_EQ(dos_read(99, nullptr, 0, nullptr), dos_invalid_handle);
}

TEST_F(DosFiles, SharingModesConflictAsUnderShare) {
  write_host("S.DAT", "s");
  struct Case {
    uint8_t first, second;
    bool allowed;
  } cases[] = {
      {OpenRead | ShareCompatibility, OpenReadWrite | ShareCompatibility, true},
      {OpenRead | ShareDenyNone, OpenReadWrite | ShareDenyNone, true},
      {OpenRead | ShareDenyWrite, OpenRead | ShareDenyNone, true},
      {OpenRead | ShareDenyWrite, OpenWrite | ShareDenyNone, false},
      {OpenRead | ShareDenyNone, OpenRead | ShareDenyWrite, true},
      {OpenWrite | ShareDenyNone, OpenRead | ShareDenyWrite, false},
      {OpenRead | ShareDenyAll, OpenRead | ShareDenyNone, false},
      {OpenRead | ShareDenyNone, OpenRead | ShareDenyAll, false},
      {OpenWrite | ShareDenyRead, OpenRead | ShareDenyNone, false},
      {OpenWrite | ShareDenyRead, OpenWrite | ShareDenyNone, true},
      {OpenRead | ShareCompatibility, OpenRead | ShareDenyNone, true},
      {OpenReadWrite | ShareCompatibility, OpenRead | ShareDenyNone, false},
  };
  for (const auto& k : cases) {
    uint16_t a = 0, b = 0;
    ASSERT_EQ(dos_open("C:\\S.DAT", k.first, &a), dos_ok);
    const DosError e = dos_open("c:\\s.dat", k.second, &b);
    EXPECT_EQ(e, k.allowed ? dos_ok : dos_sharing_violation) << int(k.first) << " then " << int(k.second);
    dos_close_all();
  }
  uint16_t a = 0, b = 0;
  ASSERT_EQ(dos_open("C:\\S.DAT", OpenRead | ShareDenyWrite, &a), dos_ok);
  EXPECT_EQ(dos_create("C:\\S.DAT", 0, &b), dos_sharing_violation);
  EXPECT_EQ(dos_delete("C:\\S.DAT"), dos_sharing_violation);
  EXPECT_EQ(dos_rename("C:\\S.DAT", "C:\\T.DAT"), dos_sharing_violation);
  EXPECT_EQ(read_host("S.DAT"), "s");
}

TEST_F(DosFiles, ReadOnlyFilesRefuseWritersAndDeletion) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("C:\\RO.TXT", AttrReadOnly, &handle), dos_ok);
  EXPECT_EQ(write_text(handle, "still writable"), dos_ok);
  dos_close(handle);
  EXPECT_EQ(dos_open("C:\\RO.TXT", OpenWrite, &handle), dos_access_denied);
  EXPECT_EQ(dos_create("C:\\RO.TXT", 0, &handle), dos_access_denied);
  EXPECT_EQ(dos_delete("C:\\RO.TXT"), dos_access_denied);
  ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", 0), dos_ok);
  EXPECT_EQ(dos_delete("C:\\RO.TXT"), dos_ok);
}

TEST_F(DosFiles, FileTimeSetThroughTheHandleOutlivesLaterWrites) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("C:\\T.TXT", 0, &handle), dos_ok);
  const uint16_t date = dos_pack_date(1992, 7, 14), time = dos_pack_time(13, 45, 30);
  ASSERT_EQ(dos_set_file_time(handle, time, date), dos_ok);
  ASSERT_EQ(write_text(handle, "more"), dos_ok);
  uint16_t t = 0, dd = 0;
  ASSERT_EQ(dos_get_file_time(handle, &t, &dd), dos_ok);
  EXPECT_EQ(t, time);
  EXPECT_EQ(dd, date);
  dos_close(handle);
  DosFindData found{};
  ASSERT_EQ(dos_find_first("C:\\T.TXT", 0, &found), dos_ok);
  EXPECT_EQ(+found.date, date);
  EXPECT_EQ(+found.time, time);
}

TEST_F(DosFiles, FullDiskGivesAShortWrite) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("C:\\FULL.DAT", 0, &handle), dos_ok);
  host_files_set_write_limit(10);
  uint16_t done = 0;
  EXPECT_EQ(dos_write(handle, "0123456789abcdef", 16, &done), dos_disk_full);
  EXPECT_EQ(done, 10);
  EXPECT_EQ(dos_write(handle, "x", 1, &done), dos_disk_full);
  EXPECT_EQ(done, 0);
  dos_close(handle);
  EXPECT_EQ(read_host("FULL.DAT"), "0123456789");
}

TEST_F(DosFiles, DevicesInEveryDirectory) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_open("C:\\ANY\\..\\NUL", OpenReadWrite, &handle), dos_ok);
  EXPECT_EQ(write_text(handle, "gone"), dos_ok);
  EXPECT_EQ(read_all(handle), "");
  dos_close(handle);
  ASSERT_EQ(dos_create("nul.txt", 0, &handle), dos_ok);
  dos_close(handle);
  EXPECT_FALSE(host_exists("nul.txt"));
}

// ------------------------------------------------------------ names and directories

TEST_F(DosFiles, DeleteRenameAndDirectories) {
  write_host("A.TXT", "a");
  write_host("B.TXT", "b");
  EXPECT_EQ(dos_rename("C:\\A.TXT", "C:\\B.TXT"), dos_access_denied);
  EXPECT_EQ(dos_rename("C:\\A.TXT", "D:\\A.TXT"), dos_not_same_device);
  EXPECT_EQ(dos_rename("C:\\NONE.TXT", "C:\\C.TXT"), dos_file_not_found);
  ASSERT_EQ(dos_mkdir("C:\\NEW"), dos_ok);
  EXPECT_EQ(dos_mkdir("C:\\new"), dos_access_denied);
  EXPECT_EQ(dos_mkdir("C:\\MISSING\\NEW"), dos_path_not_found);
  ASSERT_EQ(dos_rename("C:\\A.TXT", "C:\\NEW\\MOVED.TXT"), dos_ok);
  EXPECT_EQ(read_host("NEW/MOVED.TXT"), "a");

  EXPECT_EQ(dos_delete("C:\\*.TXT"), dos_file_not_found);
  EXPECT_EQ(dos_delete("C:\\NEW"), dos_access_denied);
  EXPECT_EQ(dos_rmdir("C:\\NEW"), dos_access_denied);  // not empty
  ASSERT_EQ(dos_chdir("C:\\NEW"), dos_ok);
  EXPECT_EQ(dos_delete("moved.txt"), dos_ok);
  EXPECT_EQ(dos_rmdir("C:\\NEW"), dos_remove_current_directory);
  ASSERT_EQ(dos_chdir(".."), dos_ok);
  EXPECT_EQ(dos_rmdir("C:\\NEW"), dos_ok);
  EXPECT_EQ(dos_rmdir("C:\\NEW"), dos_path_not_found);
  EXPECT_EQ(dos_rmdir("C:\\B.TXT"), dos_path_not_found);
  EXPECT_EQ(dos_rmdir("C:\\"), dos_access_denied);
}

// Function 5Bh: a new file only; whatever has the name already stays as it is.
TEST_F(DosFiles, CreateNewNeverReplacesAnEntry) {
  write_host("HELD.ZIP", "first caller");
  std::filesystem::create_directories(c() + "/HELD~1.ZIP");
  std::filesystem::create_symlink(c() + "/HELD.ZIP", c() + "/LINK.ZIP");
  uint16_t handle = 0;
  EXPECT_EQ(dos_create_new("C:\\held.zip", 0, &handle), dos_file_exists);
  EXPECT_EQ(dos_create_new("C:\\HELD~1.ZIP", 0, &handle), dos_file_exists);
  EXPECT_EQ(dos_create_new("C:\\LINK.ZIP", 0, &handle), dos_file_exists);
  EXPECT_EQ(dos_create_new("C:\\NUL", 0, &handle), dos_file_exists);
  EXPECT_EQ(dos_create_new("C:\\NO\\NEW.ZIP", 0, &handle), dos_path_not_found);
  EXPECT_EQ(read_host("HELD.ZIP"), "first caller");
  ASSERT_EQ(dos_create_new("C:\\HELD~2.ZIP", 0, &handle), dos_ok);
  uint16_t done = 0;
  EXPECT_EQ(dos_write(handle, "second", 6, &done), dos_ok);
  EXPECT_EQ(dos_close(handle), dos_ok);
  EXPECT_EQ(read_host("HELD~2.ZIP"), "second");
}

TEST_F(DosFiles, FreeSpaceOfADirectoryIsThatOfItsOwnFileSystem) {
  // A small file system mounted on a directory of drive C: what is written
  // there fills that one, so that is the one a directory's space tells.
  write_host("SMALL/.keep", "");
  const std::string small = c() + "/SMALL";
  if (geteuid() != 0 ||
      std::system(("mount -t tmpfs -o size=1m tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  DosDiskSpace root{}, inside{};
  const DosError root_error = dos_get_disk_space(3, &root);
  const DosError inside_error = dos_get_directory_space("C:\\SMALL", &inside);
  const DosError missing_error = dos_get_directory_space("C:\\SMALL\\NONE", &inside);
  EXPECT_EQ(std::system(("umount '" + small + "'").c_str()), 0)
      << "the tmpfs on " << small << " stays mounted";
  ASSERT_EQ(root_error, dos_ok);
  ASSERT_EQ(inside_error, dos_ok);
  EXPECT_EQ(uint64_t(inside.total_clusters) * inside.sectors_per_cluster * inside.bytes_per_sector, 1u << 20);
  EXPECT_NE(root.total_clusters, inside.total_clusters);
  EXPECT_EQ(missing_error, dos_path_not_found);
}
