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
