/*
 * Runs the string helpers over small tables of inputs and expected results; the calls share no
 * state. Positions count from 1, and 0 means no match. Case changes touch ASCII letters only, so
 * bytes above 0x7f pass through unchanged. Text without a leading number parses as 0, and values
 * too large for 32 bits wrap.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// A question mark stands for any one character: "A?" fits "XAYAZ" at 2 and at 4, and the last one
// wins. Matches may overlap, so "AA" is found at 2 in "AAA". An empty pattern gives 0.
TEST(TextHelpers, LastPositionFindsTheLastMatchWithQuestionMarks) {
  struct Case {
    const char* text;
    const char* pattern;
    int expected;
  } cases[] = {
      {"C:\\PCB\\AD.TXT", "\\", 7},
      {"AD.TXT", "\\", 0},
      {"ABCABC", "ABC", 4},
      {"ABCABC", "A?C", 4},
      {"ABC", "ABCD", 0},
      {"", "A", 0},
      {"ABC", "", 0},
      {"XAYAZ", "A?", 4},
      {"AAA", "AA", 2},
      {"a.b.c", ".", 4},
  };
  for (const auto& k : cases)
    EXPECT_EQ(last_position(k.text, k.pattern), k.expected) << k.text << " / " << k.pattern;
}

TEST(TextHelpers, CapitaliseWordsUpperCasesLettersAfterBlanks) {
  EXPECT_EQ(capitalise_words("john q. public"), "John Q. Public");
  EXPECT_EQ(capitalise_words("  two  blanks"), "  Two  Blanks");
  EXPECT_EQ(capitalise_words("o'neil-smith 3rd"), "O'neil-smith 3rd");
  EXPECT_EQ(capitalise_words("\x84gypt already Up"), "\x84gypt Already Up");  // only a-z change
  EXPECT_EQ(capitalise_words(""), "");
}

TEST(TextHelpers, ParseNumberReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"1016", 1016},
      {"   42abc", 42},
      {"-17", -17},
      {"+5", 5},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"12 34", 12},
      {"&H1F", 31},
      {"&hff", 255},
      {"&H", 0},
      {"  &H10", 16},
      {"&HFFFF", 65535},
      {"4294967297", 1},  // wraps as a 32-bit number
      {"-2147483648", INT32_MIN},
  };
  for (const auto& k : cases) EXPECT_EQ(parse_number(k.text), k.expected) << k.text;
  // A very long number wraps instead of overflowing (the sanitizer build checks).
  parse_number(std::string(10000, '9'));
  // Callers that want a 16-bit value narrow the result themselves: 65535 becomes -1 and 70000
  // becomes 4464.
  EXPECT_EQ(int16_t(parse_number("&HFFFF")), -1);
  EXPECT_EQ(int16_t(parse_number("70000")), int16_t(70000 - 65536));
}

TEST(TextHelpers, CaseAndBlanks) {
  EXPECT_EQ(upper_case("abc\x81xyz-09"), "ABC\x81XYZ-09");
  EXPECT_EQ(lower_case("ABC\x9aXYZ"), "abc\x9axyz");
  EXPECT_EQ(trim_right("  a b  "), "  a b");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\ta\t"), "\ta\t");  // blanks only
}
