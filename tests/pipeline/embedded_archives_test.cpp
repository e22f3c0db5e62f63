// unpack_embedded_archives over real files on drive C:, with a stand-in
// PKUNZIP.EXE that notes its command line and the extraction limit it was
// given: the listing left in file_list, an inner archive that cannot be
// deleted (unpacked once, then left alone), and the archivers' settings put
// back after the stage.
#include "tester/pipeline/embedded_archives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/pipeline/test_machine.h"

namespace fs = std::filesystem;

namespace {

class EmbeddedArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(test_drive_c() / "EA");
    fs::create_directories(test_drive_c() / "EA/WORK");
    const fs::path log = test_drive_c() / "EA/LOG";
    const fs::path tool =
        write_c_file("EA/TOOLS/PKUNZIP.EXE", "#!/bin/sh\necho \"$* ${SGT_EXTRACT_MAX_BYTES:-unset}\" >> '" +
                                                 log.string() + "'\nexit 0\n");
    fs::permissions(tool, fs::perms::owner_all);
    state.config.work_dir = "C:\\EA\\WORK";
    state.config.zip_dir = "C:\\EA\\TOOLS\\";
    ASSERT_EQ(dos_chdir("C:\\EA\\WORK"), dos_ok);
  }
  void TearDown() override { dos_chdir("C:\\"); }
  std::vector<std::string> runs() {
    std::vector<std::string> lines;
    std::string text = read_host_file(test_drive_c() / "EA/LOG"), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
    return lines;
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names(state.file_list.begin() + 1, state.file_list.end());
    std::sort(names.begin(), names.end());
    return names;
  }

  RunState state;
};

TEST_F(EmbeddedArchives, ListsTheWorkDirectoryItselfWithTrimmedNames) {
  for (const char* name : {"A.TXT", "B.ZI", "ZIP.A", "SUB/C.ZIP", "LONGNAME.LZX"})
    write_c_file("EA/WORK/" + std::string(name), "x");
  unpack_embedded_archives(state);
  EXPECT_FALSE(fs::exists(test_drive_c() / "EA/LOG"));
  EXPECT_EQ(state.file_list[0], "C:\\EA\\WORK\\*.*");
  EXPECT_EQ(listed(), (std::vector<std::string>{"A.TXT", "B.ZI", "LONGNAME.LZX", "ZIP.A"}));
  EXPECT_EQ(state.file_count, 4);
}

TEST_F(EmbeddedArchives, AnArchiveThatCannotBeDeletedIsUnpackedOnce) {
  write_c_file("EA/WORK/STUCK.ZIP", "PK");
  write_c_file("EA/WORK/A.TXT", "a");
  // Held open, so DOS refuses to delete it.
  uint16_t handle = 0;
  ASSERT_EQ(dos_open("C:\\EA\\WORK\\STUCK.ZIP", OpenRead | ShareDenyNone, &handle), dos_ok);
  unpack_embedded_archives(state);
  dos_close(handle);
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(runs()[0].substr(0, 14), "-o -d STUCK.ZI");
  EXPECT_TRUE(fs::exists(test_drive_c() / "EA/WORK/STUCK.ZIP"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"A.TXT", "STUCK.ZIP"}));
}

TEST_F(EmbeddedArchives, GivesTheArchiverWhatIsLeftAndPutsTheSettingBack) {
  for (const char* before : {"", "5000000"}) {
    if (*before)
      setenv("SGT_EXTRACT_MAX_BYTES", before, 1);
    else
      unsetenv("SGT_EXTRACT_MAX_BYTES");
    fs::remove(test_drive_c() / "EA/LOG");
    write_c_file("EA/WORK/IN.ZIP", std::string(1000, 'z'));
    write_c_file("EA/WORK/OTHER.BIN", std::string(4000, 'o'));
    unpack_embedded_archives(state);
    ASSERT_EQ(runs().size(), 1u) << before;
    const std::string given = runs()[0].substr(runs()[0].rfind(' ') + 1);
    ASSERT_NE(given, "unset");
    // What is left of the bound: at most the setting (or its default).
    const long long limit = *before ? 5000000 : 1LL << 30;
    EXPECT_LE(std::stoll(given), limit) << before;
    EXPECT_GE(std::stoll(given), 1000) << before;
    const char* after = std::getenv("SGT_EXTRACT_MAX_BYTES");
    EXPECT_EQ(after ? std::string(after) : std::string(), std::string(before));
    EXPECT_FALSE(fs::exists(test_drive_c() / "EA/WORK/IN.ZIP"));
  }
  unsetenv("SGT_EXTRACT_MAX_BYTES");
}

}  // namespace
