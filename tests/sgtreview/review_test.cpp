// The reject listing, entry ids and the escaping of outside text.
#include "sgtreview/review.h"

#include <gtest/gtest.h>

namespace {

const std::string Bar = std::string(31, ' ') + "| ";

std::string entry(const std::string& name, const std::string& description,
                  const std::vector<std::string>& report) {
  std::string text = name + std::string(14 - name.size(), ' ') + "   1234  01-02-99  " + description + "\r\n";
  for (const std::string& line : report) text += Bar + line + "\r\n";
  return text;
}

TEST(RejectListing, EntriesWithAndWithoutDescriptionsAndClosedOnes) {
  const std::string listing =
      entry("ONE.ZIP", "First",
            {"(ONE.ZIP) has failed integrity testing", "and has been moved to the holding directory."}) +
      "ONE.ZIP          55  01-02-99  Again\r\n" + Bar + "more words\r\n" + Bar +
      "(ONE.ZIP) is not an allowed file type.\r\n" + Bar +
      "Held as ONE~1.ZIP: a file named ONE.ZIP was held before.\r\n" +
      // No UPDESC: two entries of report lines only.
      Bar + "(TWO.ARJ) has failed integrity testing\r\n" + Bar +
      "and has been moved to the holding directory.\r\n" + Bar +
      "(THREE.LZH) was not tested: SiftGate was stopped\r\n" +
      // A review closed the first ONE.ZIP... no: the last open one of that held name.
      Bar + "(ONE.ZIP) was released by the sysop: checked\r\n" + "\x1a" + "GARBAGE AFTER EOF\r\n";
  const std::vector<ListingEntry> entries = parse_reject_listing(listing);
  ASSERT_EQ(4u, entries.size());
  EXPECT_EQ("ONE.ZIP", entries[0].name);
  EXPECT_EQ("ONE.ZIP", entries[0].held_name);
  EXPECT_EQ(1u, entries[0].description.size());
  EXPECT_EQ(2u, entries[0].report.size());
  EXPECT_EQ("released", entries[0].closed);
  EXPECT_EQ("ONE~1.ZIP", entries[1].held_name);
  EXPECT_EQ(2u, entries[1].description.size());  // its "| more words" line
  EXPECT_EQ("", entries[1].closed);
  EXPECT_EQ("TWO.ARJ", entries[2].name);
  EXPECT_TRUE(entries[2].description.empty());
  EXPECT_EQ(2u, entries[2].report.size());
  EXPECT_EQ("THREE.LZH", entries[3].name);
}

TEST(RejectListing, HostileBytesNeverCrashOrMakeNames) {
  for (const std::string& text :
       {std::string(), std::string("\r\n\r\n"), std::string(40, ' ') + "|", Bar + "(", Bar + "() x",
        Bar + "(A) was deleted", std::string(1, '\0') + "x\n"}) {
    const std::vector<ListingEntry> entries = parse_reject_listing(text);
    for (const ListingEntry& e : entries) EXPECT_LE(e.name.size(), 12u + text.size());
  }
  // A closing line of a name nobody holds closes nothing.
  EXPECT_TRUE(parse_reject_listing(Bar + "(NONE.ZIP) was deleted by the sysop: x\r\n").empty());
}

TEST(RejectListing, ClosingLineIsOneLineTheParserReads) {
  const std::string line = closing_line("A.ZIP", "deleted", "two\r\nlines\x1b[2J");
  EXPECT_EQ(line.find("\r\n"), line.size() - 2);
  EXPECT_EQ(std::string::npos, line.find('\x1b'));
  const auto entries = parse_reject_listing(entry("A.ZIP", "x", {"(A.ZIP) has failed"}) + line);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("deleted", entries[0].closed);
}

TEST(EntryIds, RoundTripAndRefusals) {
  char where = 0;
  std::string name;
  for (const char* held : {"A.ZIP", "<script>alert(1).ZIP", "My Upload (2026).zip", "\xff\x01"}) {
    const std::string id = entry_id('v', held);
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdefv")) << id;
    ASSERT_TRUE(parse_entry_id(id, &where, &name));
    EXPECT_EQ('v', where);
    EXPECT_EQ(held, name);
  }
  for (const char* bad : {"", "h", "h4", "x41", "h4g", "h2e", "h2e2e", "h2e2e2f657463", "h612f62",
                          "h2e73696674676174", "h6100", "../h41"})
    EXPECT_FALSE(parse_entry_id(bad, &where, &name)) << bad;
}

TEST(Escaping, HtmlLeavesNoMarkupAndNoControls) {
  EXPECT_EQ("&lt;script&gt;alert(&quot;x&quot;&amp;&#39;y&#39;)&lt;/script&gt;",
            html_escape("<script>alert(\"x\"&'y')</script>"));
  EXPECT_EQ("\u241b[31mred", html_escape("\x1b[31mred"));
  EXPECT_EQ("a\u240ab", html_escape("a\nb"));
  EXPECT_EQ("a\nb", html_escape("a\nb", true));
  EXPECT_EQ("\ufffd\ufffd", html_escape("\xff\xc3"));
  EXPECT_EQ("\ufffd", html_escape("\xc2\x9b"));  // C1 CSI
  EXPECT_EQ("\u2554\u2550", html_escape("\u2554\u2550"));
}

TEST(Escaping, TerminalGetsNoControlSequences) {
  EXPECT_EQ("^[[2J^G^M", terminal_safe("\x1b[2J\x07\r"));
  EXPECT_EQ("a^Jb", terminal_safe("a\nb"));
  EXPECT_EQ("a\nb", terminal_safe("a\nb", true));
  EXPECT_EQ("\\x9b", terminal_safe("\xc2\x9b"));
  EXPECT_EQ("\u00e9", terminal_safe("\u00e9"));
}

TEST(Forms, UrlCodingAndSecrets) {
  std::string out;
  EXPECT_TRUE(url_decode("a+b%3C%2fc", &out));
  EXPECT_EQ("a b</c", out);
  for (const char* bad : {"%", "%4", "%zz", "a%4"}) EXPECT_FALSE(url_decode(bad, &out)) << bad;
  EXPECT_EQ("a%20%3C%2F~", url_encode("a </~"));
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", ""));
}

}  // namespace
