// The sweep's reports: what a hostile name becomes in each of them, and the
// database rows a sweep and a merge keep.
#include "sgtcheck/sweep_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "sgtcheck/sweep_db.h"

namespace {

TEST(SweepReport, CsvFieldsAreQuotedAndNeverAFormula) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"GAME.ZIP", "GAME.ZIP"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

TEST(SweepReport, HtmlTextEscapesMarkupAndControls) {
  EXPECT_EQ(html_escaped("<b onclick='x'>&\"</b>"), "&lt;b onclick=&#39;x&#39;&gt;&amp;&quot;&lt;/b&gt;");
  EXPECT_EQ(html_escaped("\x1b[31mred"), "\\x1B[31mred");
  EXPECT_EQ(html_escaped("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(SweepReport, JsonLineNamesTheDuplicateAndTheListing) {
  SweepRow row;
  row.path = "/files/A \"B\".ZIP";
  row.verdict = "passed";
  row.exit_status = 0;
  const std::string line = sweep_json_line({&row, "/files/C.ZIP", 0, true});
  EXPECT_NE(line.find("\"path\":\"/files/A \\\"B\\\".ZIP\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"duplicate_of\":\"/files/C.ZIP\""), std::string::npos);
  EXPECT_NE(line.find("\"listed\":false"), std::string::npos);
  EXPECT_NE(line.find("\"tested\":false"), std::string::npos);
  EXPECT_NE(line.find("\"reason\":null"), std::string::npos);
  EXPECT_EQ(line.back(), '\n');
}

class SweepDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sgt-sweepdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  static SweepRow row(const std::string& path, int64_t tested_at, const std::string& verdict = "passed") {
    SweepRow r;
    r.path = path;
    r.size = 10;
    r.hash = "h";
    r.members = path == "/b\xff" ? "m" : "";
    r.verdict = verdict;
    r.tested_at = tested_at;
    return r;
  }
  std::string dir;
};

TEST_F(SweepDbTest, RowsAreKeptByTheirPathsBytesAndMergedByTheNewerTest) {
  std::string error;
  {
    SweepDb one;
    ASSERT_TRUE(one.open(dir + "/one.db", &error)) << error;
    ASSERT_TRUE(one.put(row("/a", 5), &error));
    ASSERT_TRUE(one.put(row("/b\xff", 5), &error));  // not UTF-8: kept byte for byte
    ASSERT_TRUE(one.put(row("/a", 6, "rejected"), &error));
    ASSERT_TRUE(one.commit(&error));
    SweepRow found;
    ASSERT_TRUE(one.find("/a", &found));
    EXPECT_EQ(found.verdict, "rejected");
    ASSERT_TRUE(one.find("/b\xff", &found));
    ASSERT_TRUE(one.find_members("m", "/other", &found));
    EXPECT_EQ(found.path, "/b\xff");
    EXPECT_FALSE(one.find_members("m", "/b\xff", &found));
  }
  {
    SweepDb two;
    ASSERT_TRUE(two.open(dir + "/two.db", &error)) << error;
    ASSERT_TRUE(two.put(row("/a", 9, "infected"), &error));
    ASSERT_TRUE(two.put(row("/c", 1), &error));
    ASSERT_TRUE(two.commit(&error));
  }
  SweepDb all;
  ASSERT_TRUE(all.open(dir + "/all.db", &error));
  ASSERT_TRUE(all.merge_from(dir + "/one.db", &error)) << error;
  ASSERT_TRUE(all.merge_from(dir + "/two.db", &error)) << error;
  ASSERT_TRUE(all.merge_from(dir + "/one.db", &error)) << error;  // older rows do not win back
  std::vector<std::string> seen;
  ASSERT_TRUE(all.each(
      [&](const SweepRow& r) {
        seen.push_back(r.path + "=" + r.verdict);
        return true;
      },
      &error));
  EXPECT_EQ(seen, (std::vector<std::string>{"/a=infected", "/b\xff=passed", "/c=passed"}));
}

}  // namespace
