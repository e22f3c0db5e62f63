// Member names from the listings of Debian's archivers, as they print them.
#include "dos_tools/shared/archive_listings.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

TEST(ArjListing, TakesTheMemberRowsOnly) {
  // An archive comment that looks like a member row, before the table.
  const std::string listing =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\n"
      "Processing archive: t.arj\n"
      "Archive created: 2026-12-20 21:24:52, modified: 2026-12-20 21:24:52\n"
      "001) FAKE.EXE\r\n"
      "Sequence/Pathname/Comment/Chapters\n"
      "Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
      "------------ ---------- ---------- ----- ----------------- -------------- -----\n"
      "001) setup.exe\n"
      " 11 UNIX              2          2 1.000 26-12-20 21:24:52 -rw-r--r-- ---   0  \n"
      "                                   DTA   26-12-20 21:24:52\n"
      "003) out of sequence\n"
      " 11 UNIX              2          2 1.000 26-12-20 21:24:52 -rw-r--r-- ---   0  \n"
      "002) sub/keep name.txt\n"
      " 11 UNIX              2          2 1.000 26-12-20 21:24:52 -rw-r--r-- ---   0  \n"
      "003) a file comment that looks like a row\n"
      "------------ ---------- ---------- -----\n"
      "     2 files          4          4 1.000 \n";
  EXPECT_EQ(arj_listing_members(listing), (Names{"setup.exe", "sub/keep name.txt"}));
  EXPECT_EQ(arj_listing_members(""), Names{});
  EXPECT_EQ(arj_listing_members("001) x\n 11 UNIX\n"), Names{});  // no table at all
}

TEST(LhasaListing, NamesAsLhasaWritesThem) {
  const std::string listing =
      " PERMSSN    UID  GID      SIZE  RATIO     STAMP           NAME\n"
      "---------- ----------- ------- ------ ------------ --------------------\n"
      "lrwxrwxrwx  1000/1000        0 ****** Feb  3  2013 etc -> ../../etc\n"
      "-rw-r--r--  1000/1000       12 100.0% Feb  3  2013 etc/passwd\n"
      "[generic]                    1 100.0% Dec 20 21:42 s/x.txt\n"
      "[generic]                    1 100.0% Dec 20 21:42 a -> b.txt\n"
      "---------- ----------- ------- ------ ------------ --------------------\n"
      " Total         4 files      12 100.0% Dec 20 20:19\n";
  // Only a link's row is cut at its arrow; a file may hold " -> " in its name.
  EXPECT_EQ(lhasa_listing_members(listing), (Names{"etc", "etc/passwd", "s/x.txt", "a -> b.txt"}));
  EXPECT_EQ(lhasa_listing_members("LHa: Error: not an archive\n"), Names{});
}

TEST(DuplicateMembers, FirstNameStoredTwice) {
  struct Case {
    Names members;
    std::string duplicate;
  } cases[] = {
      {{}, ""},
      {{"a.txt", "b.txt", "sub/a.txt"}, ""},
      {{"a.txt", "b.txt", "a.txt", "b.txt"}, "a.txt"},
      {{"sub/", "sub/x.txt", "sub/"}, ""},  // a directory entry twice changes nothing
      {{"A.TXT", "a.txt"}, ""},             // the archivers keep case apart
      {{"sub\\", "x", "sub\\", "x"}, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(first_duplicate_member(c.members), c.duplicate);
}

TEST(UnzipListing, OneNamePerLine) {
  EXPECT_EQ(unzip_listing_names("a.txt\nsub/\nsub/b c.txt\n\n"), (Names{"a.txt", "sub/", "sub/b c.txt"}));
}

}  // namespace
