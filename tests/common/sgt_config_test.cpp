// SGT.CFG: splitting the bytes into lines and the values derived from them.
#include "common/sgt_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/config_lines.h"

namespace {

// Feeds the bytes to one splitter in pieces of at most block bytes, as a file read in blocks would
// be. The splitter lives across all the calls because a line, or a carriage return and its line
// feed, can be cut between two pieces. Ten bytes with a block of 4 go in as 4, 4 and 2. Empty
// input makes no call and returns the Config as constructed. The block must be above 0, or the
// loop never advances.
Config split(const std::string& bytes, size_t block = 4096) {
  Config config;
  ConfigLineSplitter splitter;
  for (size_t at = 0; at < bytes.size(); at += block) {
    split_config_bytes(config, splitter, bytes.data() + at, std::min(block, bytes.size() - at));
  }
  return config;
}

TEST(SplitConfigBytes, LinesEndAtCarriageReturnsWhateverTheBlocks) {
  std::string bytes;
  for (int i = 1; i <= 35; ++i) bytes += "LINE " + std::to_string(i) + "\r\n";
  for (size_t block : {size_t(1), size_t(2), size_t(7), size_t(4096)}) {
    const Config config = split(bytes, block);
    for (int i = 1; i <= 35; ++i) EXPECT_EQ(config.lines[i - 1], "LINE " + std::to_string(i)) << block;
  }
}

TEST(SplitConfigBytes, KeepsEverythingButTheLineFeedAfterACarriageReturn) {
  const Config config = split("  A B  \r\n\n\rC\nD\r\r\n\x1a\r\n");
  EXPECT_EQ(config.lines[0], "  A B  ");
  EXPECT_EQ(config.lines[1], "\n");    // a second line feed belongs to the next line
  EXPECT_EQ(config.lines[2], "C\nD");  // a bare line feed is text
  EXPECT_EQ(config.lines[3], "");
  EXPECT_EQ(config.lines[4], "\x1a");
  // No bytes reach the sixth line, so it stays empty.
  EXPECT_EQ(config.lines[5], "");
}

TEST(SplitConfigBytes, BoundsLongLinesAndIgnoresBytesAfterTheLastLine) {
  std::string bytes(5000, 'P');
  bytes += "\r\n";
  for (int i = 2; i <= 35; ++i) bytes += "\r\n";
  bytes += "EXTRA\r\nMORE";
  // Pieces of 333 bytes spread the first line over 16 calls, so the length bound must count what
  // the line already holds and not just the current piece.
  const Config config = split(bytes, 333);
  EXPECT_EQ(config.lines[0], std::string(MaxConfigLineLength, 'P'));
  EXPECT_EQ(config.lines[34], "");
}

TEST(DeriveConfig, FlagsAreTrueOnlyForAnUpperCaseY) {
  struct Case {
    std::string text;
    bool value;
  };
  // The first character alone decides: "Yn" is true, and " Y" is false because a leading blank is
  // not skipped.
  const std::vector<Case> cases = {{"Y", true},  {"YES", true}, {"y", false}, {"", false},
                                   {"N", false}, {" Y", false}, {"Yn", true}};
  for (const Case& c : cases) {
    const Config config = config_with({{6, c.text},
                                       {8, c.text},
                                       {10, c.text},
                                       {12, c.text},
                                       {15, c.text},
                                       {18, c.text},
                                       {20, c.text},
                                       {27, c.text},
                                       {34, c.text},
                                       {28, "ZIP"},
                                       {29, c.text}});
    for (bool flag : {config.accept_zip, config.accept_lha, config.accept_arj, config.accept_gif,
                      config.accept_teledisk, config.swap_enabled, config.accept_other, config.make_file_id,
                      config.add_statistics, config.convert_other}) {
      EXPECT_EQ(flag, c.value) << "'" << c.text << "'";
    }
  }
}

TEST(DeriveConfig, ConvertTargetNamesExactlyZipArjOrLzh) {
  struct Case {
    std::string format;
    int target;
    bool convert_other;
  };
  const std::vector<Case> cases = {{"ZIP", 1, true},  {"ARJ", 2, true},   {"LZH", 3, true},
                                   {"LHA", 0, false}, {"NONE", 0, false}, {"", 0, false},
                                   {"zip", 0, false}, {"ZIP ", 0, false}, {" ARJ", 0, false}};
  for (const Case& c : cases) {
    const Config config = config_with({{28, c.format}, {29, "Y"}});
    EXPECT_EQ(config.convert_target, c.target) << c.format;
    EXPECT_EQ(config.convert_other, c.convert_other) << c.format;
  }
}

TEST(DeriveConfig, NamesTheLinesAndIgnoresTheSpares) {
  std::vector<std::pair<int, std::string>> lines;
  // Each line carries its own number, so a field taken from the wrong line shows in the failure
  // which line it read.
  for (int i = 1; i <= 35; ++i) lines.push_back({i, "L" + std::to_string(i)});
  const Config config = config_with(lines);
  EXPECT_EQ(config.node_dir, "L1");
  EXPECT_EQ(config.work_dir, "L2");
  EXPECT_EQ(config.holding_dir, "L3");
  EXPECT_EQ(config.virus_holding_dir, "L4");
  EXPECT_EQ(config.zip_dir, "L5");
  EXPECT_EQ(config.lha_dir, "L7");
  EXPECT_EQ(config.arj_dir, "L9");
  EXPECT_EQ(config.tdcheck_path, "L14");
  EXPECT_EQ(config.scanner_path, "L16");
  EXPECT_EQ(config.scan_options, "L17");
  EXPECT_EQ(config.ad_file, "L21");
  EXPECT_EQ(config.prohibited_list, "L22");
  EXPECT_EQ(config.reject_listing, "L23");
  EXPECT_EQ(config.comment_file, "L30");
  EXPECT_EQ(config.footer_file, "L31");
  EXPECT_EQ(config.sysop_name, "L33");
  EXPECT_EQ(config.min_gif_resolution, "L35");
  // Lines 11, 13, 31, 32 and 33 change nothing the tester derives.
  std::vector<std::pair<int, std::string>> changed = lines;
  for (int spare : {11, 13, 32}) changed[spare - 1].second = "Y ZIP 640x480x16";
  Config a = config;
  Config b = config_with(changed);
  // The raw lines differ on purpose. Clearing them in both leaves the derived values to decide the
  // comparison.
  a.lines = b.lines = {};
  EXPECT_EQ(a, b);
}

TEST(DeriveConfig, OldestDateGivesDayNumberAndMonthYearText) {
  struct Case {
    std::string date;
    int32_t day_number;
    std::string text;
  };
  // The day number is year * 365 + month * 30, not a calendar count: "199207" gives 727080 + 210 =
  // 727290. The text is cut by position, characters 5-6 before the slash and 3-4 after it, so
  // "ABCDEF" still gives "EF/CD" while its numbers count as 0. A missing part counts as 0 in the
  // number and as nothing in the text.
  const std::vector<Case> cases = {
      {"199207", 1992 * 365 + 7 * 30, "07/92"},
      {"199301", 1993 * 365 + 30, "01/93"},
      {"199210", 1992 * 365 + 300, "10/92"},
      {"", 0, "/"},
      {"1992", 1992 * 365, "/92"},
      {"19", 19 * 365, "/"},
      {"ABCDEF", 0, "EF/CD"},
  };
  for (const Case& c : cases) {
    const Config config = config_with({{19, c.date}});
    EXPECT_EQ(config.oldest_day_number, c.day_number) << c.date;
    EXPECT_EQ(config.oldest_date_text, c.text) << c.date;
    EXPECT_EQ(config.oldest_date, c.date);
  }
}

TEST(DeriveConfig, MinimumGifResolution) {
  struct Case {
    std::string text;
    int64_t number;
  };
  // The limit is width * height + colours, so "640x480x16" gives 307200 + 16 = 307216, and
  // "640x480" gives 307200 + 640 = 307840. An empty part counts as 0. The LL suffix makes the
  // test's own product 64-bit, since 65535 * 65535 does not fit an int.
  const std::vector<Case> cases = {
      {"640x480x16", 640 * 480 + 16},
      {"320x200x256", 320 * 200 + 256},
      {"320X200X256", 320 * 200 + 256},
      // One "x" only: the colours are read from the start of the line.
      {"640x480", 640 * 480 + 640},
      // No "x": the line's number is the limit.
      {"1000", 1000},
      {"", 0},
      {"x", 0},
      // Limits beyond 32 bits keep their value: a wrapped one would let every
      // picture pass, or none.
      {"65535x65535x256", 65535LL * 65535 + 256},
      {"100000x100000x0", 10000000000LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_with({{35, c.text}}).min_gif_number, c.number) << c.text;
  }
}

TEST(DeriveConfig, NumbersOfThePortAndOverageLines) {
  // Leading blanks are skipped and reading stops at the first character that is no digit, so
  // "-12X" gives -12.
  const Config config = config_with({{24, "  1016"}, {25, "5"}, {26, "-12X"}});
  EXPECT_EQ(config.port_base_value, 1016);
  EXPECT_EQ(config.port_irq_value, 5);
  EXPECT_EQ(config.overage_value, -12);
  const Config empty = config_with({});
  EXPECT_EQ(empty.port_base_value, 0);
  EXPECT_EQ(empty.port_irq_value, 0);
  EXPECT_EQ(empty.overage_value, 0);
}

}  // namespace
