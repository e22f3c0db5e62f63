// The texts of the endings: the size field of a rejected upload's description
// and finish_run's result line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tester/pipeline/holding.h"

namespace {

TEST(SizeFieldText, RightAlignedInSevenColumns) {
  struct Case {
    int32_t size;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1234, "   1234"},       {0, "      0"},
      {9999999, "9999999"},    {12345678, "2345678"},  // eight digits lose the first
      {1073741824, "3741824"}, {-1, "     -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(size_field_text(c.size), c.text) << c.size;
}

TEST(PutSizeField, OverwritesColumns15To21AsFarAsTheTextReaches) {
  const std::string first_line = "DEMO.ZIP                        A demo archive";
  struct Case {
    std::string text;
    int32_t size;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {first_line, 1234, "DEMO.ZIP         1234           A demo archive"},
      // 18 characters: only columns 15-18, the first 4 of the field.
      {"DEMO.ZIP          ", 1234, "DEMO.ZIP         1"},
      {std::string(14, 'x'), 1234, std::string(14, 'x')},
      {std::string(15, 'x'), 1234, std::string(14, 'x') + " "},
      {"", 5, ""},
      // Columns count in the text, line ends included.
      {"A.ZIP\r\nB.ZIP     xxxxxxxxxxx", 42, "A.ZIP\r\nB.ZIP       42xxxxxxx"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    put_size_field(text, c.size);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// Report lines fit 80 columns: a text that would pass them goes on at a
// blank, each further line with its own indent and bar; one that fits is left
// as it is, and a word too long for a line is never cut.
TEST(ReportLines, BrokenAtABlankSoThatEveryLineFits80Columns) {
  const std::string indent(31, ' ');
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"(DEMO.ZIP) has failed integrity testing", {"(DEMO.ZIP) has failed integrity testing"}},
      {"(ABCDEFGH.ZIP) could not be unpacked within the board's limits",
       {"(ABCDEFGH.ZIP) could not be unpacked within the", "board's limits"}},
      {"(ABCDEFGH.ZIP) was not tested: the work directory is unusable",
       {"(ABCDEFGH.ZIP) was not tested: the work", "directory is unusable"}},
      {"Held as ABCDEF~1.ZIP: a file named ABCDEFGH.ZIP was held before.",
       {"Held as ABCDEF~1.ZIP: a file named ABCDEFGH.ZIP", "was held before."}},
      {std::string(50, 'x') + " end", {std::string(50, 'x'), "end"}},
      {std::string(47, 'y') + " z", {std::string(47, 'y'), "z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string expected;
    for (const std::string& line : c.lines)
      expected += (expected.empty() ? "" : "\r\n") + indent + "| " + line;
    EXPECT_EQ(report_lines(c.text), expected);
    for (const std::string& line : c.lines) {
      if (line.find(' ') != std::string::npos) {
        EXPECT_LE(31 + 2 + line.size(), 80u) << line;
      }
    }
  }
}

TEST(ResultLineText, CentredOnRow14ForAnsiElsePlain) {
  RunState state;
  state.caller_ansi = true;
  state.failure_colour = "\x1b[0;31;47m";
  const std::string message(20, 'M');
  EXPECT_EQ(result_line_text(state, message), "\x1b[14;30H\x1b[0;31;47m" + message + "\x1b[0m");
  EXPECT_EQ(result_line_text(state, std::string(21, 'M')),
            "\x1b[14;29H\x1b[0;31;47m" + std::string(21, 'M') + "\x1b[0m");
  // Longer than the screen: the column goes negative, truncating toward zero.
  EXPECT_EQ(result_line_text(state, std::string(83, 'M')).substr(0, 8), "\x1b[14;-1H");
  state.caller_ansi = false;
  EXPECT_EQ(result_line_text(state, message), "\r\nResult: " + message);
}

}  // namespace
