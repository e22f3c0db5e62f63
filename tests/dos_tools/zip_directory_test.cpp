// The stored names of a ZIP archive read from its central directory, and
// the archives left to unzip's own listing.
#include "dos_tools/shared/zip_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Names = std::vector<std::string>;

// Low byte first, as ZIP stores its numbers; higher bits are dropped.
void put16(std::string& s, uint32_t v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Extra and comment go into the central directory alone; the local header always states an extra
// length of 0. Extra is taken as raw bytes, so a test can pass a malformed one.
struct Member {
  std::string name;
  std::string extra;
  std::string comment;
};

std::string extra_field(uint32_t id, const std::string& data) {
  // Id, data length, data: the four bytes in front are what a reader needs to step over a field it
  // doesn't know.
  std::string s;
  put16(s, id);
  put16(s, uint32_t(data.size()));
  return s + data;
}

// A stored (uncompressed, empty) archive of the members; prefix goes in
// front, comment after the end record, stated_entries (when >= 0) replaces
// the count the end record gives.
std::string archive(const std::vector<Member>& members, const std::string& comment = "",
                    const std::string& prefix = "", int stated_entries = -1) {
  std::string body = prefix, directory;
  for (const Member& m : members) {
    // Measured with the prefix in it; the prefix is taken off again where the offset is stored.
    const uint32_t offset = uint32_t(body.size());
    body += "PK\3\4";
    put16(body, 10);
    put16(body, 0);
    put16(body, 0);
    // Time and date, CRC and both sizes are zero: the members are empty, so the next local header
    // follows the name directly.
    put32(body, 0);
    put32(body, 0);
    put32(body, 0);
    put32(body, 0);
    put16(body, uint32_t(m.name.size()));
    put16(body, 0);
    body += m.name;
    directory += "PK\1\2";
    put16(directory, 0x031e);
    put16(directory, 10);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, 0);
    put16(directory, uint32_t(m.name.size()));
    put16(directory, uint32_t(m.extra.size()));
    put16(directory, uint32_t(m.comment.size()));
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    // Offsets are stated as if nothing stood in front. With the 17-byte prefix "MZ self-extractor"
    // each is 17 less than the real position, as when a program is put before a finished archive.
    put32(directory, offset - uint32_t(prefix.size()));
    // The order must be that of the three lengths above, as the reader finds the next header by
    // adding them to the fixed 46 bytes.
    directory += m.name + m.extra + m.comment;
  }
  const uint32_t directory_offset = uint32_t(body.size() - prefix.size());
  // The record is 22 bytes without the comment, the number the tests below use to find it from the
  // end of an archive.
  std::string end = "PK\5\6";
  put16(end, 0);
  put16(end, 0);
  // Any negative value means the true count; 0 can be stated as a false one.
  const uint32_t count = stated_entries >= 0 ? uint32_t(stated_entries) : uint32_t(members.size());
  put16(end, count);
  put16(end, count);
  put32(end, uint32_t(directory.size()));
  put32(end, directory_offset);
  put16(end, uint32_t(comment.size()));
  return body + directory + end + comment;
}

Names names_of(const std::string& image, bool* settled) {
  Names names;
  *settled = zip_image_names(image, &names);
  return names;
}

TEST(ZipDirectory, ReadsTheStoredNamesInOrder) {
  bool settled = false;
  // The extra field and the member comment must be stepped over by their lengths, and the archive
  // comment keeps the end record from being the last 22 bytes.
  const Names names = names_of(archive({{"README.TXT", "", ""},
                                        {"sub/", "", ""},
                                        {"sub/Long Name.txt", extra_field(0x5455, "\1abcd"), "c"}},
                                       "an archive comment"),
                               &settled);
  ASSERT_TRUE(settled);
  EXPECT_EQ(names, (Names{"README.TXT", "sub/", "sub/Long Name.txt"}));
}

TEST(ZipDirectory, LeavesEveryDoubtfulArchiveToUnzip) {
  std::string truncated = archive({{"A.TXT", "", ""}});
  // Cuts the 8 bytes just before the end record: the name A.TXT and three bytes of the offset. The
  // record still states a directory of 51 bytes, of which 43 are left.
  truncated.erase(truncated.size() - 30, 8);
  std::string zip64 = archive({{"A.TXT", "", ""}});
  // The locator is 20 bytes and is looked for directly in front of the end record, so it goes in
  // 22 bytes from the end.
  zip64.insert(zip64.size() - 22, std::string("PK\6\7") + std::string(16, '\0'));
  std::string bad_signature = archive({{"A.TXT", "", ""}, {"B.TXT", "", ""}});
  // The second search starts one past the first hit, so the second header is damaged while the
  // first stays readable and the counts stay right.
  bad_signature[bad_signature.find("PK\1\2", bad_signature.find("PK\1\2") + 1)] = 'Q';
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty file", ""},
      {"no end record", std::string(100, 'x')},
      {"no members", archive({})},
      {"bytes after the comment", archive({{"A.TXT", "", ""}}) + "junk"},
      {"a program in front", archive({{"A.TXT", "", ""}}, "", "MZ self-extractor")},
      {"ZIP64 locator", zip64},
      {"name outside printable ASCII", archive({{"caf\xc3\xa9.txt", "", ""}})},
      {"control character in a name", archive({{"a\nb", "", ""}})},
      {"Unicode path field", archive({{"A.TXT", extra_field(0x7075, "\1....x"), ""}})},
      {"malformed extra field", archive({{"A.TXT", "\x55\x54\x09", ""}})},
      {"more headers than stated", archive({{"A.TXT", "", ""}, {"B.TXT", "", ""}}, "", "", 1)},
      {"fewer headers than stated", archive({{"A.TXT", "", ""}}, "", "", 2)},
      {"header signature damaged", bad_signature},
      {"directory cut short", truncated},
  };
  for (const Case& c : cases) {
    bool settled = true;
    names_of(c.image, &settled);
    EXPECT_FALSE(settled) << c.what;
  }
}

// The record nearest the end is the one unzip reads: a record hidden in the
// comment of the real one is taken only where it ends the file itself.
TEST(ZipDirectory, TakesTheLastEndRecordOnly) {
  const std::string inner = archive({{"FAKE.EXE", "", ""}});
  bool settled = true;
  // The last 22 bytes of inner are a complete end record with no comment. The "x" after it means
  // that this record, the nearest to the end, doesn't end the file, so the reader must give up and
  // not fall back to the real one.
  names_of(archive({{"REAL.TXT", "", ""}}, inner.substr(inner.size() - 22) + "x"), &settled);
  EXPECT_FALSE(settled);
}

// Where the reader settles an archive made by Info-ZIP's zip, its names are
// the ones unzip lists.
TEST(ZipDirectory, AgreesWithUnzipOnArchivesZipMakes) {
  // mkdtemp writes the made name over the X's, so this must be an array and not a pointer to a
  // literal.
  char directory[] = "/tmp/sgt-zipdir-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string root = directory;
  // zip -z reads the archive comment from standard input, hence the echo in front. The steps are
  // joined by &&, so a failure in any of them shows in the exit status.
  const std::string script =
      "cd " + root +
      " && mkdir -p 'Sub Dir' && echo a > README.TXT && echo b > 'Sub Dir/long name.text'"
      " && echo c > lower.c && echo 'a comment' | zip -q -r -z t.zip README.TXT 'Sub Dir' lower.c";
  ASSERT_EQ(std::system(script.c_str()), 0);
  std::ifstream in(root + "/t.zip", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  bool settled = false;
  const Names names = names_of(bytes.str(), &settled);
  // With -Z1 unzip prints the bare names, one to a line, in directory order.
  FILE* listing = popen(("unzip -Z1 " + root + "/t.zip").c_str(), "r");
  ASSERT_NE(listing, nullptr);
  Names listed;
  char line[512];
  while (fgets(line, sizeof line, listing)) {
    std::string name = line;
    // fgets keeps the line end. A name too long for the buffer would come in pieces, but those
    // made here are short.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    listed.push_back(name);
  }
  pclose(listing);
  std::error_code ignored;
  // Removed before the assertion below, which would leave the test on failure; with the error code
  // a failed removal throws nothing.
  std::filesystem::remove_all(root, ignored);
  ASSERT_TRUE(settled);
  EXPECT_EQ(names, listed);
  // Three files and the entry zip makes for the directory "Sub Dir/" itself.
  EXPECT_EQ(names.size(), 4u);
}

}  // namespace
