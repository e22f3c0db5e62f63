// The LZH writer behind LHA.EXE: every archive it makes passes lhasa's test
// and extracts byte for byte, at each header level, over generated trees and
// the corpus; its level-1 header is the one LHA 2.13 for DOS writes; its
// tables hold in the cases that stress them.
#include "dos_tools/shared/lzh_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dos_tools/shared/archive_names.h"
#include "platform/host_files.h"
#include "tests/support/host_tree.h"
#include "tests/support/lzh_decoder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Lhasa = "/usr/bin/lhasa";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void write_file(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower(uint8_t(c)));
  return s;
}

// Runs lhasa with the arguments; its exit status (-1 when it did not run).
int lhasa(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  std::string command = std::string(Lhasa);
  for (const std::string& a : arguments) command += " '" + a + "'";
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Data of the kinds an upload holds: text with repeats, runs, noise.
std::string mixed_data(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const words[] = {"upload ", "the ",  "PCBoard ", "archive ", "\r\n",   "file ",
                                      "node ",   "2026 ", "ZIP ",     "virus ",   "caller "};
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    switch (random() % 4) {
      case 0:
      case 1:
        for (int i = 0; i < 40; ++i) s += words[random() % 11];
        break;
      case 2:
        for (int i = 0; i < 300; ++i) s.push_back(char(random()));
        break;
      default:
        s.append(random() % 900, char('A' + random() % 26));
    }
  }
  s.resize(size);
  return s;
}

class LzhWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Lhasa, X_OK) != 0) GTEST_SKIP() << "lhasa is not installed";
    char pattern[] = "/tmp/sgt_lzh_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Every file below source, stored under its relative path, in name order.
  std::vector<LzhAddition> additions_of(const std::string& source) {
    std::vector<LzhAddition> all;
    for (const auto& [rel, contents] : host_tree(source))
      if (contents != "<dir>") all.push_back({source + "/" + rel, rel});
    return all;
  }

  // Packs source into archive at the level; lhasa must test it and extract
  // it into exactly the tree it came from (directories made along the way).
  void round_trip(const std::string& source, int level, const std::string& archive) {
    std::string bytes, failed;
    ASSERT_TRUE(lzh_add_members("", additions_of(source), level, LzhReplace::Always, &bytes, &failed))
        << failed;
    ASSERT_TRUE(lzh_write_file(archive, bytes));
    std::string output;
    EXPECT_EQ(lhasa({"t", archive}, &output), 0) << output;
    const std::string out = archive + ".out";
    fs::create_directories(out);
    ASSERT_EQ(lhasa({"xfw=" + out, archive}, &output), 0) << output;
    // lhasa writes a DOS archive's upper-case names in lower case.
    std::map<std::string, std::string> files, extracted;
    for (const auto& [rel, contents] : host_tree(source))
      if (contents != "<dir>") files[rel] = contents;
    for (const auto& [rel, contents] : host_tree(out))
      if (contents != "<dir>") extracted[lower(rel)] = contents;
    EXPECT_EQ(extracted.size(), files.size());
    for (const auto& [rel, contents] : files) {
      ASSERT_EQ(extracted.count(lower(rel)), 1u) << rel << " at level " << level;
      EXPECT_TRUE(extracted[lower(rel)] == contents) << rel << " at level " << level;
    }
    // Our own reading of it agrees: the names, and every packed member
    // expands again.
    uint64_t prefix = 1;
    std::vector<LzhStoredMember> members;
    ASSERT_TRUE(lzh_read_layout(bytes, &prefix, &members));
    EXPECT_EQ(prefix, 0u);
    ASSERT_EQ(members.size(), files.size());
    auto file = files.begin();
    for (const LzhStoredMember& m : members) {
      EXPECT_EQ(m.name, file->first);
      EXPECT_EQ(m.level, level);
      EXPECT_EQ(m.method, file->second.empty() ? "-lh0-" : m.method);
      ++file;
    }
  }

  std::string root_;
};

TEST_F(LzhWriter, GeneratedTreesPassLhasaAndExtractByteForByteAtEveryLevel) {
  const std::string source = root_ + "/tree";
  write_file(source + "/EMPTY.TXT", "");
  write_file(source + "/ONE.BIN", "x");
  write_file(source + "/ABCDEFGH.TXT", "eight and three\r\n");
  write_file(source + "/REPEAT.DAT", std::string(300000, 'A') + std::string(5000, 'B'));
  write_file(source + "/CYCLE.DAT", [] {
    std::string s;
    for (int i = 0; i < 200000; ++i) s.push_back(char(i % 251));
    return s;
  }());
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  for (char& c : noise) c = char(random());
  write_file(source + "/NOISE.BIN", noise);
  write_file(source + "/SUB/MIXED.TXT", mixed_data(400000, 1));
  write_file(source + "/SUB/DEEP/ER/LAST.TXT", "deep\r\n");
  write_file(source + "/SUB/DEEP/ER/ZERO.DAT", "");
  for (int level : {0, 1, 2}) round_trip(source, level, root_ + "/L" + std::to_string(level) + ".LZH");

  // Data that does not get smaller is stored; the rest is packed.
  std::string bytes, failed;
  ASSERT_TRUE(lzh_add_members("", additions_of(source), 1, LzhReplace::Always, &bytes, &failed));
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  ASSERT_TRUE(lzh_read_layout(bytes, &prefix, &members));
  std::map<std::string, std::string> methods;
  for (const LzhStoredMember& m : members) methods[m.name] = m.method;
  EXPECT_EQ(methods["NOISE.BIN"], "-lh0-");
  EXPECT_EQ(methods["ONE.BIN"], "-lh0-");
  EXPECT_EQ(methods["EMPTY.TXT"], "-lh0-");
  EXPECT_EQ(methods["REPEAT.DAT"], "-lh5-");
  EXPECT_EQ(methods["SUB/MIXED.TXT"], "-lh5-");
}

TEST_F(LzhWriter, ALargeMemberPassesLhasa) {
  const std::string source = root_ + "/big";
  write_file(source + "/LARGE.DAT", mixed_data(50u << 20, 3));
  round_trip(source, LzhDefaultLevel, root_ + "/BIG.LZH");
}

// Streams that stress the tables: one symbol, two, every byte once, counts
// in a Fibonacci series (whose Huffman code would be deeper than 16 bits
// and must be folded back), matches at the window's far end.
TEST(LzhCompress, TablesHoldInTheirEdgeCases) {
  std::vector<std::pair<const char*, std::string>> cases;
  cases.push_back({"one byte", "Q"});
  cases.push_back({"one symbol", std::string(100000, '\0')});
  cases.push_back({"two symbols", [] {
                     std::string s;
                     for (int i = 0; i < 5000; ++i) s += (i * 7919 % 13 < 6) ? 'a' : 'b';
                     return s;
                   }()});
  cases.push_back({"every byte once", [] {
                     std::string s;
                     for (int i = 0; i < 256; ++i) s.push_back(char(i));
                     return s;
                   }()});
  cases.push_back({"fibonacci counts", [] {
                     std::string s;
                     uint64_t a = 1, b = 1;
                     std::mt19937 random(5);
                     std::vector<char> pool;
                     for (int sym = 0; sym < 26; ++sym) {
                       for (uint64_t k = 0; k < a; ++k) pool.push_back(char(sym * 9 + 1));
                       const uint64_t c = a + b;
                       a = b;
                       b = c;
                     }
                     std::shuffle(pool.begin(), pool.end(), random);
                     return std::string(pool.begin(), pool.end());
                   }()});
  cases.push_back({"far matches", [] {
                     std::mt19937 random(9);
                     std::string block(8192, '\0');
                     for (char& c : block) c = char(random());
                     return block + block + block.substr(0, 8191) + block;
                   }()});
  cases.push_back({"long blocks", mixed_data(3u << 20, 11)});
  for (const auto& [what, data] : cases) {
    const std::string packed = lzh_compress_lh5(bytes_of(data), data.size());
    std::string back;
    EXPECT_TRUE(lzh_expand_lh5(packed, data.size(), &back)) << what;
    EXPECT_TRUE(back == data) << what;
  }
  // With the match finder off every byte is a literal, so 19 symbols of
  // Fibonacci counts, shuffled, give the literal table a Huffman tree 18
  // levels deep: it must be folded to 16 bits for the stream to expand.
  {
    std::vector<char> pool;
    uint64_t a = 1, b = 1;
    for (int sym = 0; sym < 19; ++sym) {
      pool.insert(pool.end(), size_t(a), char('A' + sym));
      const uint64_t c = a + b;
      a = b;
      b = c;
    }
    std::shuffle(pool.begin(), pool.end(), std::mt19937(19));
    const std::string data(pool.begin(), pool.end());
    LzhEffort no_matches;
    no_matches.max_chain = 0;
    const std::string packed = lzh_compress_lh5(bytes_of(data), data.size(), no_matches);
    std::string back;
    EXPECT_TRUE(lzh_expand_lh5(packed, data.size(), &back)) << "fibonacci literals";
    EXPECT_TRUE(back == data) << "fibonacci literals";
    // Packed at all: each symbol costs fewer than its 8 bits on average.
    EXPECT_LT(packed.size(), data.size() / 2);
  }
  // Repeats cost next to nothing; the window reaches 8 KB back and no further.
  EXPECT_LT(lzh_compress_lh5(bytes_of(cases[1].second), cases[1].second.size()).size(), 300u);
  const std::string& far = cases[5].second;
  EXPECT_LT(lzh_compress_lh5(bytes_of(far), far.size()).size(), 8192u + 8192u / 8);
}

TEST_F(LzhWriter, TableEdgeCasesPassLhasa) {
  const std::string source = root_ + "/edges";
  write_file(source + "/ZEROS.DAT", std::string(100000, '\0'));
  std::string fib;
  uint64_t a = 1, b = 1;
  for (int sym = 0; sym < 24; ++sym) {
    fib.append(size_t(a), char(sym * 10 + 1));
    fib.push_back(char(sym));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  write_file(source + "/FIB.DAT", fib);
  for (int level : {0, 1, 2}) round_trip(source, level, root_ + "/E" + std::to_string(level) + ".LZH");
}

// The header of a member as LHA 2.13 for DOS wrote it (corpus
// lha213/subdir.lzh: SUBDIR\SUBDIR2\HELLO.TXT, stored): the same file gives
// the same bytes, directory header and header CRC included.
TEST(LzhHeader, LevelOneIsTheHeaderLha213Writes) {
  const std::string expected(
      "\x22\x24-lh0-\x23\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x21\x3c\x20\x01\x09HELLO.TXT\x78\x97M"
      "\x12\x00\x02SUBDIR\xffSUBDIR2\xff\x05\x00\x00\x29\x01\x00\x00hello world\n",
      72 - 1);
  LzhFileInfo info;
  info.name = "SUBDIR/SUBDIR2/HELLO.TXT";
  info.dos_time = 0x3C210000;
  info.attributes = 0x20;
  const std::string data = "hello world\n";
  std::string out;
  ASSERT_TRUE(lzh_member_bytes(info, bytes_of(data), data.size(), 1, &out));
  EXPECT_EQ(out, expected);
}

TEST(LzhHeader, WhatAHeaderCannotHoldIsRefused) {
  LzhFileInfo info;
  const std::string data = "x";
  std::string out;
  info.name = std::string(234, 'N');
  EXPECT_FALSE(lzh_member_bytes(info, bytes_of(data), 1, 0, &out));
  info.name = std::string(231, 'N');
  EXPECT_FALSE(lzh_member_bytes(info, bytes_of(data), 1, 1, &out));
  EXPECT_TRUE(lzh_member_bytes(info, bytes_of(data), 1, 2, &out));
  info.name = "A.TXT";
  EXPECT_FALSE(lzh_member_bytes(info, bytes_of(data), 1, 3, &out));
  info.name = "SUB/";
  EXPECT_FALSE(lzh_member_bytes(info, bytes_of(data), 1, 1, &out));
}

// A level-2 header whose size would end in a zero byte (a 217-character
// name makes it 256) gets a byte of padding, and the layout reader still
// finds the member and the end mark after it.
TEST_F(LzhWriter, ALevelTwoHeaderOf256BytesIsPadded) {
  const std::string name(217, 'L');
  write_file(root_ + "/src/" + name, "padded\r\n");
  std::string bytes, failed;
  ASSERT_TRUE(lzh_add_members("", {{root_ + "/src/" + name, name}}, 2, LzhReplace::Always, &bytes, &failed));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8, 257);
  uint64_t prefix = 1;
  std::vector<LzhStoredMember> members;
  ASSERT_TRUE(lzh_read_layout(bytes, &prefix, &members));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, name);
  EXPECT_EQ(members[0].offset + members[0].size + 1, bytes.size());
  const std::string path = root_ + "/P.LZH";
  ASSERT_TRUE(lzh_write_file(path, bytes));
  std::string output;
  EXPECT_EQ(lhasa({"t", path}, &output), 0) << output;
}

// A level-0 or level-1 header with one byte changed fails its checksum and
// the archive is not taken for one the writer may rewrite.
TEST(LzhLayout, AHeaderWithAFlippedByteIsRefused) {
  LzhFileInfo info;
  info.name = "README.TXT";
  const std::string data = "some text\r\n";
  for (int level : {0, 1}) {
    std::string member;
    ASSERT_TRUE(lzh_member_bytes(info, bytes_of(data), data.size(), level, &member));
    member.push_back('\0');
    uint64_t prefix = 0;
    std::vector<LzhStoredMember> members;
    ASSERT_TRUE(lzh_read_layout(member, &prefix, &members)) << level;
    std::string flipped = member;
    flipped[22] = char(flipped[22] ^ 0x01);  // the first byte of the name
    EXPECT_FALSE(lzh_read_layout(flipped, &prefix, &members)) << level;
  }
}

// Adding to an archive keeps what is there byte for byte, replaces a member
// of the same name in place (u: only by a newer file), and puts new ones
// last; deleting leaves the rest as it was.
TEST_F(LzhWriter, AddingAndDeletingKeepTheOtherMembers) {
  const std::string source = root_ + "/files";
  write_file(source + "/A.TXT", "first a\r\n");
  write_file(source + "/B.TXT", std::string(5000, 'b'));
  std::string first, failed;
  ASSERT_TRUE(lzh_add_members("", {{source + "/A.TXT", "A.TXT"}, {source + "/B.TXT", "B.TXT"}}, 1,
                              LzhReplace::Always, &first, &failed));
  write_file(source + "/A.TXT", "second a, longer\r\n");
  write_file(source + "/C.TXT", "c\r\n");
  // An older A.TXT is not taken by u, a newer one is.
  const std::string a = source + "/A.TXT";
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  std::string second;
  ASSERT_EQ(truncate(a.c_str(), st.st_size), 0);
  const std::string touch_old = "touch -d 1990-01-01 '" + a + "'";
  ASSERT_EQ(system(touch_old.c_str()), 0);
  ASSERT_TRUE(lzh_add_members(first, {{a, "a.txt"}, {source + "/C.TXT", "C.TXT"}}, 1, LzhReplace::WhenNewer,
                              &second, &failed));
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  ASSERT_TRUE(lzh_read_layout(second, &prefix, &members));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(second.substr(0, size_t(members[1].offset + members[1].size)),
            first.substr(0, size_t(members[1].offset + members[1].size)));
  EXPECT_EQ(members[2].name, "C.TXT");
  std::string third;
  ASSERT_TRUE(lzh_add_members(second, {{a, "a.txt"}}, 1, LzhReplace::Always, &third, &failed));
  ASSERT_TRUE(lzh_read_layout(third, &prefix, &members));
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].name, "a.txt");
  EXPECT_EQ(members[1].name, "B.TXT");
  const std::string path = root_ + "/T.LZH";
  ASSERT_TRUE(lzh_write_file(path, third));
  std::string output;
  EXPECT_EQ(lhasa({"t", path}, &output), 0) << output;
  EXPECT_EQ(lhasa({"p", path, "a.txt"}, &output), 0);
  EXPECT_NE(output.find("second a, longer"), std::string::npos) << output;

  // u with a file of the same age changes nothing, even when its bytes differ.
  write_file(a, "second A, LONGER\r\n");
  ASSERT_EQ(system(touch_old.c_str()), 0);
  std::string same_age;
  ASSERT_TRUE(lzh_add_members(third, {{a, "A.TXT"}}, 1, LzhReplace::WhenNewer, &same_age, &failed));
  EXPECT_TRUE(same_age == third);

  std::string fourth;
  ASSERT_TRUE(lzh_delete_members(third, {"B.TXT"}, &fourth));
  ASSERT_TRUE(lzh_read_layout(fourth, &prefix, &members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "C.TXT");
  ASSERT_TRUE(lzh_write_file(path, fourth));
  EXPECT_EQ(lhasa({"t", path}, &output), 0) << output;

  // A file that cannot be read names itself; nothing is made.
  EXPECT_FALSE(
      lzh_add_members(fourth, {{source + "/NONE.TXT", "NONE.TXT"}}, 1, LzhReplace::Always, &third, &failed));
  EXPECT_EQ(failed, "NONE.TXT");
  // Nor is a link packed, even to a file.
  ASSERT_EQ(symlink(a.c_str(), (source + "/LINK.TXT").c_str()), 0);
  EXPECT_FALSE(
      lzh_add_members("", {{source + "/LINK.TXT", "LINK.TXT"}}, 1, LzhReplace::Always, &third, &failed));
  // Bytes that are no archive are not rewritten.
  failed = "x";
  EXPECT_FALSE(lzh_add_members("not an archive at all, not a header", {{a, "A.TXT"}}, 1, LzhReplace::Always,
                               &third, &failed));
  EXPECT_EQ(failed, "");
}

TEST_F(LzhWriter, AFileThatCannotBeWrittenWholeIsNotLeft) {
  EXPECT_FALSE(lzh_write_file(root_ + "/missing/DIR/A.LZH", "x"));
  if (geteuid() != 0) {
    fs::create_directories(root_ + "/ro");
    chmod((root_ + "/ro").c_str(), 0500);
    EXPECT_FALSE(lzh_write_file(root_ + "/ro/A.LZH", "x"));
  }
  // A disk that fills up after 10 bytes: nothing is left of the archive.
  host_files_set_write_limit(10);
  EXPECT_FALSE(lzh_write_file(root_ + "/FULL.LZH", std::string(100, 'x')));
  host_files_set_write_limit(-1);
  EXPECT_FALSE(fs::exists(root_ + "/FULL.LZH"));
  // Written whole but not to the disk: the sync fails, nothing is left.
  host_files_fail_next_sync();
  EXPECT_FALSE(lzh_write_file(root_ + "/UNSYNCED.LZH", std::string(100, 'x')));
  EXPECT_FALSE(fs::exists(root_ + "/UNSYNCED.LZH"));
  EXPECT_TRUE(lzh_write_file(root_ + "/SYNCED.LZH", std::string(100, 'x')));
}

// The corpus: SGT_CORPUS_DIR, or the shared corpus beside the source tree.
std::string corpus_dir() {
  if (const char* dir = getenv("SGT_CORPUS_DIR"); dir && *dir) return dir;
  return std::string(SGT_SOURCE_DIR) + "/../shared/corpus";
}

bool require_corpus() {
  const char* require = getenv("SGT_REQUIRE_CORPUS");
  return require && std::string(require) == "1";
}

std::string read_corpus(const std::string& relative) {
  return read_host_file(corpus_dir() + "/lzh/" + relative);
}

// The layouts of archives made by the DOS, OS/2 and Unix archivers, and
// behind self-extracting programs; a cut archive is refused.
TEST(LzhLayout, CorpusArchivesAreRead) {
  if (!fs::exists(corpus_dir() + "/lzh")) {
    if (require_corpus()) FAIL() << "the corpus is missing at " << corpus_dir();
    GTEST_SKIP() << "no corpus at " << corpus_dir() << ": set SGT_CORPUS_DIR to the shared corpus";
  }
  struct Case {
    const char* file;
    bool self_extracting;
    const char* first_name;
  };
  const Case cases[] = {
      {"lha213/lh5.lzh", false, "GPL-2"},         {"lha213/subdir.lzh", false, "SUBDIR/SUBDIR2/HELLO.TXT"},
      {"lha213/sfx.exe", true, "GPL-2"},          {"lha255e/sfx.exe", true, "GPL-2"},
      {"lharc113/lh1.lzh", false, "GPL-2"},       {"lha_unix114i/h2_lh5.lzh", false, "gpl-2"},
      {"lha_os2_208/h3_lh5.lzh", false, nullptr}, {"lhark04d/lh7.lzh", false, "GPL-2"},
  };
  for (const Case& c : cases) {
    const std::string archive = read_corpus(c.file);
    ASSERT_FALSE(archive.empty()) << "the corpus is missing " << c.file;
    uint64_t prefix = 0;
    std::vector<LzhStoredMember> members;
    const bool read = lzh_read_layout(archive, &prefix, &members);
    if (!c.first_name) {
      // Level 3 (the OS/2 archiver's) is not one the writer rewrites.
      EXPECT_FALSE(read) << c.file;
      continue;
    }
    ASSERT_TRUE(read) << c.file;
    EXPECT_EQ(prefix > 0, c.self_extracting) << c.file;
    ASSERT_FALSE(members.empty()) << c.file;
    EXPECT_TRUE(same_dos_name(members[0].name, c.first_name)) << c.file << ": " << members[0].name;
  }
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  EXPECT_FALSE(lzh_read_layout(read_corpus("regression/truncated.lzh"), &prefix, &members));
}

// Every corpus archive's files, packed again by the writer at each level,
// pass lhasa and come back byte for byte; LHA 2.13's own -lh5- member is
// matched within 5 %.
TEST_F(LzhWriter, CorpusFilesRoundTrip) {
  if (!fs::exists(corpus_dir() + "/lzh")) {
    if (require_corpus()) FAIL() << "the corpus is missing at " << corpus_dir();
    GTEST_SKIP() << "no corpus at " << corpus_dir() << ": set SGT_CORPUS_DIR to the shared corpus";
  }
  int archives = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_dir() + "/lzh")) {
    if (!entry.is_regular_file()) continue;
    const std::string out = root_ + "/x" + std::to_string(archives++);
    fs::create_directories(out);
    std::string output;
    // Archives lhasa cannot extract whole (a cut one) have nothing to pack.
    if (lhasa({"xfw=" + out, entry.path().string()}, &output) != 0) continue;
    if (host_tree(out).empty()) continue;
    for (int level : {0, 1, 2})
      round_trip(out, level, root_ + "/c" + std::to_string(archives) + "_" + std::to_string(level) + ".lzh");
  }
  EXPECT_GE(archives, 10);

  const std::string gpl = root_ + "/gpl";
  fs::create_directories(gpl);
  std::string output;
  ASSERT_EQ(lhasa({"xfw=" + gpl, corpus_dir() + "/lzh/lha213/lh5.lzh"}, &output), 0) << output;
  const std::string text = read_host_file(gpl + "/gpl-2");
  ASSERT_EQ(text.size(), 18092u);
  EXPECT_LE(double(lzh_compress_lh5(bytes_of(text), text.size()).size()), 7004 * 1.05);
}

}  // namespace
