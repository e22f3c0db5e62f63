// sgtcheck's pieces: options, 8.3 names and aliases, the name an upload is
// given back under, the description's encodings and layouts, the exit status.
#include "sgtcheck/check.h"

#include <gtest/gtest.h>

TEST(CheckOptions, WordsAndTheirRefusals) {
  CheckOptions o;
  std::string error;
  ASSERT_TRUE(parse_check_options(
      {"--config=/x/SGT.CFG", "--json", "-", "--caller", "John Public", "--screen", "--", "--odd name.zip"},
      &o, &error));
  EXPECT_EQ(o.config, "/x/SGT.CFG");
  EXPECT_EQ(o.json, "-");
  EXPECT_EQ(o.caller, "John Public");
  EXPECT_TRUE(o.screen);
  EXPECT_EQ(o.upload, "--odd name.zip");
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"--json"}, {"--bogus", "a"}, {"a", "b"}, {"--caller=", "a"}, {""}}) {
    CheckOptions refused;
    EXPECT_FALSE(parse_check_options(words, &refused, &error)) << (words.empty() ? "" : words[0]);
    EXPECT_FALSE(error.empty());
  }
}

TEST(CheckNames, DosNamesAliasesAndTheNameGivenBack) {
  for (const char* name :
       {"DEMO.ZIP", "A", "12345678.ABC", "(X)~1.$$$", "NULL.ZIP", "COM5.ZIP", "LPT.ZIP", "CLOCK"})
    EXPECT_TRUE(is_dos_name(name)) << name;
  for (const char* name :
       {"demo.zip", "123456789.ZIP", "A.ABCD", "A.B.C", ".ZIP", "A B.ZIP", "A.", "A\xff.ZIP", "NUL", "CON",
        "AUX", "PRN", "COM1.ZIP", "LPT1.ZIP", "NUL.ZIP", "CLOCK$", "COM2.ARJ", "LPT3"})
    EXPECT_FALSE(is_dos_name(name)) << name;
  EXPECT_EQ(alias_name("S0001234", "My Upload (2026).zip"), "S0001234.ZIP");
  EXPECT_EQ(alias_name("S0001234", "archive.tar.gz"), "S0001234.GZ");
  EXPECT_EQ(alias_name("S0001234", "odd.z p+"), "S0001234.Z_P");
  EXPECT_EQ(alias_name("S0001234", "README"), "S0001234");
  EXPECT_EQ(alias_name("S0001234", ".hidden"), "S0001234");
  const struct {
    const char* own;
    const char* now;
    const char* back;
  } cases[] = {
      {"My Upload (2026).zip", "S0001234.ZIP", "My Upload (2026).zip"},
      {"My Upload (2026).zip", "S0001234.ARJ", "My Upload (2026).arj"},
      {"MY UPLOAD.ZIP", "S0001234.LZH", "MY UPLOAD.LZH"},
      {"notes", "S0001234.ZIP", "notes.zip"},
      {"a.b.zip", "S0001234.ARJ", "a.b.arj"},
      {"DEMO.ZIP", "DEMO.ARJ", "DEMO.ARJ"},
  };
  for (const auto& c : cases) EXPECT_EQ(given_back_name(c.own, c.now), c.back) << c.own << " " << c.now;
}

TEST(CheckDescription, Utf8AndCodePage437ComeBackInTheirOwnForm) {
  const DescriptionText utf8 = read_description("Caf\xc3\xa9 \xe2\x96\x91\r\nline\x07two\r\n\r\n");
  EXPECT_TRUE(utf8.utf8);
  EXPECT_TRUE(utf8.crlf);
  EXPECT_EQ(utf8.lines, (std::vector<std::string>{"Caf\x82 \xb0", "line two"}));
  EXPECT_EQ(write_description(utf8, {"Caf\xc3\xa9", "x"}), "Caf\xc3\xa9\r\nx\r\n");
  const DescriptionText cp437 = read_description("Caf\x82 \xb0\n");
  EXPECT_FALSE(cp437.utf8);
  EXPECT_EQ(cp437.lines, std::vector<std::string>{"Caf\x82 \xb0"});
  EXPECT_EQ(write_description(cp437, {"Caf\xc3\xa9 \xe2\x96\x91"}), "Caf\x82 \xb0\n");
  const std::string updesc = updesc_text("S0001234.ZIP", "12-21-26", {"First", "Second"});
  EXPECT_EQ(updesc, "S0001234.ZIP           12-21-26  First\r\n" + std::string(31, ' ') + "| Second\r\n");
  EXPECT_EQ(updesc.find("First"), 33u);  // column 34
}

TEST(CheckStatus, OneStatusPerOutcomeAndNeverZeroUnlessPassed) {
  const struct {
    const char* verdict;
    const char* reason;
    int status;
  } cases[] = {
      {"passed", "", 0},
      {"rejected", "damaged", 1},
      {"infected", "virus", 2},
      {"not_allowed", "not_allowed", 3},
      {"error", "scanner_failed", 4},
      {"not_run", "usage", 64},
      {"not_run", "config", 78},
      {"not_run", "missing", 4},
      {"", "", 4},
  };
  for (const auto& c : cases) {
    VerdictRecord r;
    r.verdict = c.verdict;
    r.reason = c.reason;
    EXPECT_EQ(status_of_verdict(r), c.status) << c.verdict << " " << c.reason;
  }
}

TEST(CheckNodeRecord, TheCallerAndTheLine) {
  const std::string remote = node_record_for("John Public", true);
  ASSERT_EQ(remote.size(), 145u);
  EXPECT_EQ(remote.substr(18, 5), "38400");
  EXPECT_EQ(remote.substr(25, 5), "JOHN ");
  EXPECT_EQ(remote.substr(84, 12), "JOHN PUBLIC ");
  EXPECT_EQ(remote[125], '1');
  EXPECT_EQ(remote[128], '\0');
  EXPECT_EQ(node_record_for("x", false).substr(18, 5), "Local");
}
