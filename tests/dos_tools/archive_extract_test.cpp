// The moving half of a safe extraction: a tree as a host archiver left it
// (links, devices, clashing names included) goes into the target as plain
// files and directories under DOS names, and nothing outside is touched.
#include "dos_tools/shared/archive_extract.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dos_tools/shared/archive_host.h"
#include "tests/support/host_tree.h"

namespace fs = std::filesystem;

namespace {

class MoveTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sgt_move_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(source());
    fs::create_directories(target());
    fs::create_directories(outside());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string source() const { return root_ + "/source"; }
  std::string target() const { return root_ + "/target"; }
  std::string outside() const { return root_ + "/outside"; }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) { return read_host_file(path); }

  // relative path -> contents ("<dir>" for directories), failing on anything
  // that is neither a plain file nor a directory.
  std::map<std::string, std::string> target_tree() {
    const std::map<std::string, std::string> found = host_tree(target());
    for (const auto& [rel, contents] : found) EXPECT_NE(contents, "<other>") << rel;
    return found;
  }

  int move(const ExtractOptions& options = {}, const ExtractLimits& limits = {}) {
    return move_extracted_tree(source(), target(), options, limits);
  }

  std::string root_;
};

TEST_F(MoveTree, FilesAndDirectoriesGetDosNamesAndKeepTheirDates) {
  write(source() + "/readme.txt", "r");
  write(source() + "/Docs/Guide Book.text", "g");
  write(source() + "/Docs/deeper/notes.txt", "n");
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
  fs::last_write_time(source() + "/readme.txt", when);
  fs::last_write_time(source() + "/Docs", when);
  EXPECT_EQ(move(), ResultOk);
  const std::map<std::string, std::string> expected = {{"README.TXT", "r"},
                                                       {"DOCS", "<dir>"},
                                                       {"DOCS/GUIDE_BO.TEX", "g"},
                                                       {"DOCS/DEEPER", "<dir>"},
                                                       {"DOCS/DEEPER/NOTES.TXT", "n"}};
  EXPECT_EQ(target_tree(), expected);
  EXPECT_EQ(fs::last_write_time(target() + "/README.TXT"), when);
  EXPECT_EQ(fs::last_write_time(target() + "/DOCS"), when);
}

TEST_F(MoveTree, LinksDevicesAndFifosAreLeftBehind) {
  write(source() + "/ok.txt", "ok");
  fs::create_symlink(outside(), source() + "/escape");
  fs::create_symlink("/etc/passwd", source() + "/passwd");
  ASSERT_EQ(mkfifo((source() + "/pipe").c_str(), 0600), 0);
  EXPECT_EQ(move(), ResultWarning);
  EXPECT_EQ(target_tree(), (std::map<std::string, std::string>{{"OK.TXT", "ok"}}));
  EXPECT_TRUE(fs::is_empty(outside()));
}

TEST_F(MoveTree, HardLinkedFilesBecomeFilesOfTheirOwn) {
  write(outside() + "/secret.txt", "secret");
  fs::create_hard_link(outside() + "/secret.txt", source() + "/linked.txt");
  EXPECT_EQ(move(), ResultOk);
  EXPECT_EQ(read(target() + "/LINKED.TXT"), "secret");
  EXPECT_EQ(fs::hard_link_count(target() + "/LINKED.TXT"), 1u);
  write(target() + "/LINKED.TXT", "changed");
  EXPECT_EQ(read(outside() + "/secret.txt"), "secret");
}

TEST_F(MoveTree, ClashingNamesAreAllKept) {
  write(source() + "/readme.txt", "lower");
  write(source() + "/README.TXT", "upper");
  write(source() + "/longname1.txt", "1");
  write(source() + "/longname2.txt", "2");
  write(source() + "/Docs/a.txt", "a");
  write(source() + "/docs/b.txt", "b");
  EXPECT_EQ(move(), ResultOk);
  const auto tree = target_tree();
  EXPECT_EQ(tree.at("README.TXT"), "upper");  // the name already legal keeps it
  EXPECT_EQ(tree.at("README~1.TXT"), "lower");
  EXPECT_EQ(tree.at("LONGNAME.TXT"), "1");
  EXPECT_EQ(tree.at("LONGNA~1.TXT"), "2");
  EXPECT_EQ(tree.at("DOCS/A.TXT"), "a");
  EXPECT_EQ(tree.at("DOCS~1/B.TXT"), "b");
}

TEST_F(MoveTree, ExistingFilesAreOverwrittenWhateverTheirSpelling) {
  write(target() + "/readme.txt", "old");
  write(target() + "/KEEP.TXT", "keep");
  write(source() + "/README.TXT", "new");
  EXPECT_EQ(move(), ResultOk);
  EXPECT_EQ(target_tree(), (std::map<std::string, std::string>{{"README.TXT", "new"}, {"KEEP.TXT", "keep"}}));
}

TEST_F(MoveTree, WithoutOverwritingExistingFilesStay) {
  write(target() + "/README.TXT", "old");
  write(source() + "/readme.txt", "new");
  write(source() + "/other.txt", "o");
  ExtractOptions options;
  options.overwrite = false;
  EXPECT_EQ(move(options), ResultOk);
  EXPECT_EQ(target_tree(), (std::map<std::string, std::string>{{"README.TXT", "old"}, {"OTHER.TXT", "o"}}));
}

TEST_F(MoveTree, ALinkAlreadyInTheTargetIsReplacedNotFollowed) {
  fs::create_symlink(outside(), target() + "/DOCS");
  fs::create_symlink(outside() + "/file.txt", target() + "/FILE.TXT");
  write(source() + "/docs/x.txt", "x");
  write(source() + "/file.txt", "f");
  EXPECT_EQ(move(), ResultOk);
  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_EQ(target_tree(),
            (std::map<std::string, std::string>{{"DOCS", "<dir>"}, {"DOCS/X.TXT", "x"}, {"FILE.TXT", "f"}}));
}

TEST_F(MoveTree, AFileDoesNotReplaceADirectory) {
  write(target() + "/DATA/inside.txt", "i");
  write(source() + "/data", "file");
  EXPECT_EQ(move(), ResultOk);
  const auto tree = target_tree();
  EXPECT_EQ(tree.at("DATA/inside.txt"), "i");
  EXPECT_EQ(tree.at("DATA~1"), "file");
}

TEST_F(MoveTree, WithoutPathsEveryFileLandsInTheTarget) {
  write(source() + "/a/x.txt", "1");
  write(source() + "/b/x.txt", "2");
  write(source() + "/b/c/y.txt", "3");
  ExtractOptions options;
  options.keep_paths = false;
  EXPECT_EQ(move(options), ResultOk);
  const auto tree = target_tree();
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree.at("Y.TXT"), "3");
  EXPECT_TRUE(tree.count("X.TXT") && tree.count("X~1.TXT"));
}

TEST_F(MoveTree, LimitsStopTheMoveBeforeAnythingLands) {
  for (int i = 0; i < 10; ++i) write(source() + "/f" + std::to_string(i), std::string(100, 'x'));
  ExtractLimits limits;
  limits.max_files = 9;
  EXPECT_EQ(move({}, limits), ResultLimitExceeded);
  EXPECT_TRUE(fs::is_empty(target()));
  limits.max_files = 10;
  limits.max_bytes = 999;
  EXPECT_EQ(move({}, limits), ResultLimitExceeded);
  EXPECT_TRUE(fs::is_empty(target()));
  limits.max_bytes = 1000;
  EXPECT_EQ(move({}, limits), ResultOk);
  EXPECT_EQ(target_tree().size(), 10u);
}

TEST_F(MoveTree, DirectoriesNestedTooDeepAreLeftOut) {
  write(source() + "/a/b/c/d/deep.txt", "d");
  write(source() + "/a/shallow.txt", "s");
  ExtractLimits limits;
  limits.max_depth = 2;
  // Deeper than the limit is the board's limit, not the archive's fault.
  EXPECT_EQ(move({}, limits), ResultLimitExceeded);
  const auto tree = target_tree();
  EXPECT_EQ(tree.at("A/SHALLOW.TXT"), "s");
  EXPECT_FALSE(tree.count("A/B/C"));
}

TEST_F(MoveTree, PrivateDirectoriesOfOtherExtractionsAreNotSeen) {
  write(target() + "/.sgt-abc123/x", "x");
  write(source() + "/sgt-abc1.23", "y");
  EXPECT_EQ(move(), ResultOk);
  EXPECT_EQ(read(target() + "/.sgt-abc123/x"), "x");
}

TEST_F(MoveTree, BackslashesInANameAreDirectories) {
  write(source() + "/..\\..\\Temp\\evil.txt", "e");
  write(source() + "/C:\\DOS\\drive.txt", "d");
  write(source() + "/sub\\", "nothing left but the directory");
  write(source() + "/dir/x\\y.txt", "y");
  EXPECT_EQ(move(), ResultOk);
  const auto tree = target_tree();
  EXPECT_EQ(tree.at("TEMP/EVIL.TXT"), "e");
  EXPECT_EQ(tree.at("DOS/DRIVE.TXT"), "d");
  EXPECT_EQ(tree.at("DIR/X/Y.TXT"), "y");
  EXPECT_EQ(tree.at("SUB"), "nothing left but the directory");
  EXPECT_TRUE(fs::is_empty(outside()));
}

TEST_F(MoveTree, PermissionsAreSettledForTheLaterStages) {
  write(source() + "/hidden/inside.txt", "i");
  write(source() + "/unreadable.txt", "u");
  write(source() + "/setuid.exe", "s");
  write(source() + "/readonly.txt", "r");
  chmod((source() + "/unreadable.txt").c_str(), 0);
  chmod((source() + "/setuid.exe").c_str(), 06755);
  chmod((source() + "/readonly.txt").c_str(), 0444);
  chmod((source() + "/hidden").c_str(), 0);
  ExtractLimits limits;
  limits.max_files = 4;  // the hidden directory's contents count
  EXPECT_EQ(move({}, limits), ResultLimitExceeded);
  limits.max_files = 5;
  EXPECT_EQ(move({}, limits), ResultOk);
  EXPECT_EQ(read(target() + "/HIDDEN/INSIDE.TXT"), "i");
  EXPECT_EQ(read(target() + "/UNREADAB.TXT"), "u");
  struct stat st;
  ASSERT_EQ(stat((target() + "/SETUID.EXE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
  ASSERT_EQ(stat((target() + "/READONLY.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // DOS's read-only attribute stays
}

TEST(ExtractArchive, ToolResultsAndTheJail) {
  char pattern[] = "/tmp/sgt_extract_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // A tool that writes a file, tries to write outside its directory and fails.
  const std::string script = "echo made > made.txt; echo x > " + root + "/escaped.txt; exit 3";
  EXPECT_EQ(extract_archive({"/bin/sh", "-c", script}, root, {}, {}), 3);
  EXPECT_TRUE(fs::exists(root + "/MADE.TXT"));
  if (host_write_jail_available()) {
    EXPECT_FALSE(fs::exists(root + "/escaped.txt"));
  }
  // A tool stopped for writing too much leaves nothing behind, also when it
  // carries on after the size limit ended its writing.
  ExtractLimits limits;
  limits.max_bytes = 1 << 20;
  fs::remove(root + "/MADE.TXT");
  fs::remove(root + "/escaped.txt");
  EXPECT_EQ(extract_archive({"/bin/sh", "-c", "head -c 5000000 /dev/zero > big; exit 0"}, root, {}, limits),
            ResultLimitExceeded);
  EXPECT_TRUE(fs::is_empty(root));
  // A tool that cannot be started fails.
  EXPECT_GT(extract_archive({"/nonexistent/tool"}, root, {}, {}), 0);
  EXPECT_TRUE(fs::is_empty(root));
  fs::remove_all(root);
}

// A target too large to read for every extraction (a work directory after
// hundreds of inner archives) has each name looked up instead: an old file
// under the same name in either case still gives way, a directory still
// keeps a file from taking its name, and a file kept without overwriting
// stays.
TEST(ExtractArchive, ALargeTargetIsLookedUpNameByName) {
  char pattern[] = "/tmp/sgt_extract_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (int i = 0; i < 3000; ++i) std::ofstream(root + "/F" + std::to_string(i) + ".TXT") << "f";
  ASSERT_TRUE(host_directory_is_large(root));
  std::ofstream(root + "/readme.txt") << "old";
  std::ofstream(root + "/KEEP.TXT") << "old";
  fs::create_directories(root + "/DOCS");
  const std::string script =
      "printf new > README.TXT; printf new > keep.txt; printf new > docs; printf new > F7.TXT";
  EXPECT_EQ(extract_archive({"/bin/sh", "-c", script}, root, {}, {}), ResultOk);
  EXPECT_EQ(read_host_file(root + "/README.TXT"), "new");
  EXPECT_FALSE(fs::exists(root + "/readme.txt"));
  EXPECT_EQ(read_host_file(root + "/KEEP.TXT"), "new");
  EXPECT_EQ(read_host_file(root + "/F7.TXT"), "new");
  EXPECT_TRUE(fs::is_directory(root + "/DOCS"));
  EXPECT_EQ(read_host_file(root + "/DOCS~1"), "new");
  ExtractOptions keep;
  keep.overwrite = false;
  EXPECT_EQ(extract_archive({"/bin/sh", "-c", "printf newer > readme.txt"}, root, keep, {}), ResultOk);
  EXPECT_EQ(read_host_file(root + "/README.TXT"), "new");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root))
    entries += e.path().filename().string().rfind(".sgt-", 0) != 0;
  EXPECT_EQ(entries, 3000u + 4u);  // README.TXT, KEEP.TXT, DOCS and DOCS~1
  fs::remove_all(root);
}

TEST(ExtractArchive, StalePrivateDirectoriesAreCleared) {
  char pattern[] = "/tmp/sgt_extract_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  fs::create_directories(root + "/.sgt-old/inner");
  fs::create_directories(root + "/.sgt-recent");
  fs::create_directories(root + "/.other");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(root + "/.sgt-old", old);
  fs::last_write_time(root + "/.other", old);
  EXPECT_EQ(extract_archive({"/bin/true"}, root, {}, {}), ResultOk);
  EXPECT_FALSE(fs::exists(root + "/.sgt-old"));
  EXPECT_TRUE(fs::exists(root + "/.sgt-recent"));  // may belong to a run still going
  EXPECT_TRUE(fs::exists(root + "/.other"));
  fs::remove_all(root);
}

}  // namespace
