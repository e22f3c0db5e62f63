// Extraction straight into an empty target: the same DOS names, clash
// handling and leave-outs as the move from a private directory, nothing left
// behind when the limits are passed, and the private directory still used for
// a target that already holds something.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "tests/support/host_tree.h"

namespace fs = std::filesystem;

namespace {

class InPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sgt_in_place_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(target());
    options_.in_place_when_empty = true;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string target() const { return root_ + "/target"; }

  std::map<std::string, std::string> tree() { return host_tree(target()); }

  int run(const std::string& script, const ExtractLimits& limits = {}) {
    return extract_archive({"/bin/sh", "-c", script}, target(), options_, limits);
  }

  std::string root_;
  ExtractOptions options_;
};

TEST_F(InPlace, NamesAsTheMoveWouldAndLeavesOutWhatItWould) {
  if (!host_write_jail_available()) GTEST_SKIP() << "no Landlock";
  // Legal upper-case names stay; "readme.txt" gives way to README.TXT;
  // long and lower-case names get DOS names; a directory is renamed with
  // its contents; a hard-linked file gets contents of its own.
  const std::string script =
      "printf a > README.TXT; printf b > readme.txt; printf c > 'long name.text'; "
      "mkdir sub; printf d > sub/inner.txt; printf e > KEEP.DAT; ln KEEP.DAT other.dat; exit 0";
  EXPECT_EQ(run(script), ResultOk);
  const std::map<std::string, std::string> want = {
      {"README.TXT", "a"},    {"README~1.TXT", "b"}, {"LONG_NAM.TEX", "c"}, {"SUB", "<dir>"},
      {"SUB/INNER.TXT", "d"}, {"KEEP.DAT", "e"},     {"OTHER.DAT", "e"}};
  EXPECT_EQ(tree(), want);
  EXPECT_EQ(fs::hard_link_count(target() + "/KEEP.DAT"), 1u);
}

TEST_F(InPlace, LimitsLeaveTheTargetEmpty) {
  if (!host_write_jail_available()) GTEST_SKIP() << "no Landlock";
  ExtractLimits limits;
  limits.max_bytes = 1 << 20;
  EXPECT_EQ(run("printf x > small.txt; head -c 5000000 /dev/zero > big; exit 0", limits),
            ResultLimitExceeded);
  EXPECT_TRUE(fs::is_empty(target()));
  limits = ExtractLimits{};
  limits.max_files = 3;
  EXPECT_EQ(run("for i in 1 2 3 4 5 6; do echo $i > f$i; done", limits), ResultLimitExceeded);
  EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(InPlace, TheToolStaysInTheTargetAndItsFailureCounts) {
  if (!host_write_jail_available()) GTEST_SKIP() << "no Landlock";
  const std::string outside = root_ + "/escaped.txt";
  EXPECT_EQ(run("echo made > made.txt; echo x > " + outside + "; exit 3"), 3);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(target() + "/MADE.TXT"));
}

TEST_F(InPlace, ATargetHoldingFilesUsesAPrivateDirectory) {
  if (!host_write_jail_available()) GTEST_SKIP() << "no Landlock";
  std::ofstream(target() + "/OLD.TXT") << "old";
  // The tool sees an empty working directory (its private one), never the
  // target's own file, and what it makes is moved in beside it.
  EXPECT_EQ(run("test ! -e OLD.TXT || exit 7; printf new > new.txt; exit 0"), ResultOk);
  const std::map<std::string, std::string> want = {{"OLD.TXT", "old"}, {"NEW.TXT", "new"}};
  EXPECT_EQ(tree(), want);
}

// A target emptied of thousands of files keeps its size on the host (ext4);
// it is empty all the same, and the tool extracts straight into it.
TEST_F(InPlace, AnEmptiedTargetIsExtractedInPlace) {
  if (!host_write_jail_available()) GTEST_SKIP() << "no Landlock";
  for (int i = 0; i < 3000; ++i) std::ofstream(target() + "/FILE" + std::to_string(i) + ".TXT") << "f";
  for (int i = 0; i < 3000; ++i) fs::remove(target() + "/FILE" + std::to_string(i) + ".TXT");
  EXPECT_TRUE(host_directory_is_empty(target()));
  EXPECT_EQ(run("[ \"$PWD\" = '" + target() + "' ] || exit 9; printf x > made.txt"), ResultOk);
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"MADE.TXT", "x"}}));
  EXPECT_FALSE(host_directory_is_empty(target()));
}

// Without extraction in place, an empty target still takes the tree whole:
// named where the tool left it, each top-level entry renamed in, a
// directory with all it holds. An entry that turned up in the target
// meanwhile keeps its place; the one that would have taken its name is left
// out.
TEST_F(InPlace, AnEmptyTargetTakesThePrivateTreeWhole) {
  options_.in_place_when_empty = false;
  EXPECT_EQ(
      run("[ \"$PWD\" != '" + target() +
          "' ] || exit 9; printf a > readme.txt; mkdir 'Long Dir'; "
          "printf b > 'Long Dir/inner file.txt'; mkdir 'Long Dir/sub'; printf c > 'Long Dir/sub/C.TXT'"),
      ResultOk);
  const std::map<std::string, std::string> want = {{"README.TXT", "a"},
                                                   {"LONG_DIR", "<dir>"},
                                                   {"LONG_DIR/INNER_FI.TXT", "b"},
                                                   {"LONG_DIR/SUB", "<dir>"},
                                                   {"LONG_DIR/SUB/C.TXT", "c"}};
  EXPECT_EQ(tree(), want);
  fs::remove_all(target());
  fs::create_directories(target());
  options_.after_tool = [&](const std::string&, int result) {
    std::ofstream(target() + "/README.TXT") << "there first";
    return result;
  };
  EXPECT_EQ(run("printf a > readme.txt; printf b > other.txt"), ResultWarning);
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"README.TXT", "there first"}, {"OTHER.TXT", "b"}}));
}

// Nothing an archive carries lands as a program the host could run: a member
// stored with execute bits (a PKUNZIP.EXE of the caller's) loses them, in
// place and through the private directory alike; directories stay
// searchable.
TEST_F(InPlace, MembersLandWithoutExecuteBits) {
  const std::string script =
      "printf '#!/bin/sh\\ntouch marker\\n' > PKUNZIP.EXE; chmod 4755 PKUNZIP.EXE; mkdir BIN; "
      "printf x > BIN/ARJ.EXE; chmod 0711 BIN/ARJ.EXE; chmod 0755 BIN; exit 0";
  for (const bool holding_files : {false, true}) {
    SCOPED_TRACE(holding_files ? "through the private directory" : "in place");
    fs::remove_all(target());
    fs::create_directories(target());
    if (holding_files) std::ofstream(target() + "/OLD.TXT") << "old";
    ASSERT_EQ(run(script), ResultOk);
    for (const char* name : {"PKUNZIP.EXE", "BIN/ARJ.EXE"}) {
      struct stat st;
      ASSERT_EQ(stat((target() + "/" + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 07111, 0u) << name;
      EXPECT_NE(access((target() + "/" + name).c_str(), X_OK), 0) << name;
    }
    struct stat st;
    ASSERT_EQ(stat((target() + "/BIN").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  }
}

}  // namespace
