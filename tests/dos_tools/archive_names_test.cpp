// DOS names for extracted files, and archive members named on a command line.
#include "dos_tools/shared/archive_names.h"

#include <gtest/gtest.h>

#include <set>

#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_members.h"

namespace {

TEST(DosShortName, MakesLegalUpperCaseEightThreeNames) {
  const struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"README.TXT", "README.TXT"},
      {"Long File Name.document", "LONG_FIL.DOC"},
      {"archive.tar.gz", "ARCHIVE_.GZ"},  // the last dot gives the extension
      {"inner.v2.zip", "INNER_V2.ZIP"},
      {".profile", "PROFILE"},
      {"...", "_"},
      {"", "_"},
      {"a+b=c;d,e[f]", "A_B_C_D_"},
      {"x\"y*z?.t|t", "X_Y_Z_.T_T"},
      {"tab\there.txt", "TAB_HERE.TXT"},
      {"bell\x07.txt", "BELL_.TXT"},
      {"two words.t t", "TWO_WORD.T_T"},
      {"n\xc3\xa9.txt", "N_.TXT"},  // one UTF-8 character, one "_"
      {"n\x82.txt", "N_.TXT"},      // a code page 437 byte
      {"nul", "_NUL"},
      {"NUL.TXT", "_NUL.TXT"},
      {"com1.zip", "_COM1.ZIP"},
      {"clock$", "_CLOCK$"},
      {"console", "CONSOLE"},
      {"name.", "NAME"},
      {"!#$%&'()-@^_`{}~", "!#$%&'()"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_short_name(c.host), c.dos) << c.host;
    EXPECT_TRUE(is_dos_short_name(dos_short_name(c.host))) << c.host;
  }
}

TEST(DosShortName, RecognisesNamesThatAreAlreadyLegal) {
  EXPECT_TRUE(is_dos_short_name("README.TXT"));
  EXPECT_TRUE(is_dos_short_name("A"));
  EXPECT_FALSE(is_dos_short_name("readme.txt"));
  EXPECT_FALSE(is_dos_short_name("TOOLONGNAME.TXT"));
  EXPECT_FALSE(is_dos_short_name("A.B.C"));
  EXPECT_FALSE(is_dos_short_name("NUL"));
  EXPECT_FALSE(is_dos_short_name(""));
}

TEST(DosUniqueName, NumbersClashesWithinEightCharacters) {
  std::set<std::string> taken;
  auto is_taken = [&](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(dos_unique_name("README.TXT", is_taken), "README.TXT");
  taken = {"README.TXT"};
  EXPECT_EQ(dos_unique_name("README.TXT", is_taken), "README~1.TXT");
  taken = {"LONGNAME.TXT", "LONGNA~1.TXT"};
  EXPECT_EQ(dos_unique_name("LONGNAME.TXT", is_taken), "LONGNA~2.TXT");
  taken = {"A"};
  EXPECT_EQ(dos_unique_name("A", is_taken), "A~1");
  taken.clear();
  for (int i = 1; i <= 9; ++i) taken.insert("LONGNA~" + std::to_string(i));
  taken.insert("LONGNAME");
  EXPECT_EQ(dos_unique_name("LONGNAME", is_taken), "LONGN~10");
}

TEST(DosWildcard, MatchesAsFindFirstDoes) {
  EXPECT_TRUE(dos_wildcard_match("*.*", "ANY.THG"));
  EXPECT_TRUE(dos_wildcard_match("*.EXE", "setup.exe"));
  EXPECT_FALSE(dos_wildcard_match("*.EXE", "SETUP.EXX"));
  EXPECT_TRUE(dos_wildcard_match("SET??.EXE", "SETUP.EXE"));
  EXPECT_TRUE(dos_wildcard_match("SET???.EXE", "SETUP.EXE"));
  EXPECT_FALSE(dos_wildcard_match("SET?.EXE", "SETUP.EXE"));
  EXPECT_TRUE(dos_wildcard_match("S*.E*", "SETUP.EXE"));
  EXPECT_FALSE(dos_wildcard_match("*.", "SETUP.EXE"));
  EXPECT_TRUE(dos_wildcard_match("*.", "SETUP"));
}

TEST(MembersMatching, NamesAsTheTesterGivesThem) {
  const std::vector<std::string> members = {"setup.exe",        "SUB/SETUP.EXE", "Long Name.txt", "DIR/",
                                            "sub\\deep\\x.txt", "readme.txt",    "a[1].txt"};
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> chosen;
  } cases[] = {
      {{"SETUP.EXE"}, {"setup.exe"}},  // the top level only
      {{"setup.exe"}, {"setup.exe"}},
      {{"LONG_NAM.TXT"}, {"Long Name.txt"}},
      {{"SUB\\SETUP.EXE"}, {"SUB/SETUP.EXE"}},
      {{"SUB\\DEEP\\X.TXT"}, {"sub\\deep\\x.txt"}},
      {{"*.TXT"}, {"Long Name.txt", "readme.txt", "a[1].txt"}},
      {{"A_1_.TXT"}, {"a[1].txt"}},
      {{"README.TXT", "README.TXT"}, {"readme.txt"}},
      {{"DIR"}, {}},
      {{"NONE.TXT"}, {}},
      {{""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(members_matching(members, c.names), c.chosen) << c.names[0];
}

// What the whole extraction must leave, from the listing: each file once,
// directories aside whether or not they end in a separator; fewer files
// landed than that is a warning even when the tool reported success.
TEST(MemberSelection, FilesTheListingPromisesAgainstTheFilesThatLanded) {
  const struct {
    std::vector<std::string> listing;
    int64_t files;
  } cases[] = {
      {{"README.TXT", "DOCS/", "DOCS/GUIDE.TXT"}, 2},
      {{"EXE/TEST.EXE", "JPG/TEST.JPG", "EXE", "JPG", "TECT.TXT"}, 3},  // ARJ's directory rows
      {{"A.TXT", "A.TXT", "SUB\\B.TXT", "LINK"}, 3},
      {{"EMPTY/"}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(select_members(c.listing, {}).files, c.files);
  const MemberSelection selection = select_members({"README.TXT", "PASSWD", "SELF.TXT"}, {});
  EXPECT_EQ(report_selection("PKUNZIP", ResultOk, selection, 1), ResultWarning);
  EXPECT_EQ(report_selection("PKUNZIP", ResultOk, selection, 3), ResultOk);
  EXPECT_EQ(report_selection("PKUNZIP", ResultOk, selection, -1), ResultOk);  // nothing counted
  EXPECT_EQ(report_selection("PKUNZIP", 50, selection, 0), 50);
}

}  // namespace
