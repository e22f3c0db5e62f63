// The prohibited list: its lines as the stage reads them and the whole-name
// rule they are matched by.
#include "tester/pipeline/prohibited_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& bytes, size_t block) {
  ListReader reader;
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size(); i += block)
    read_list_bytes(reader, bytes.data() + i, std::min(block, bytes.size() - i), lines);
  end_list_bytes(reader, lines);
  return lines;
}

TEST(ProhibitedList, LinesEndWithCrLfCrOrLfWhereverTheBlocksSplit) {
  const std::string bytes = "SETUP.EXE\r\nreadme.txt\r\n\r\nA.B\rC.D\nLAST.TXT";
  const std::vector<std::string> expected = {"SETUP.EXE", "readme.txt", "", "A.B", "C.D", "LAST.TXT"};
  for (size_t block : {1, 2, 3, 7, 4096}) EXPECT_EQ(lines_of(bytes, block), expected) << block;
  EXPECT_EQ(lines_of("ONE.TXT\r\n", 4096), std::vector<std::string>{"ONE.TXT"});
  EXPECT_TRUE(lines_of("", 4096).empty());
}

TEST(ProhibitedList, LongLinesAreCutButNeverMatch) {
  const std::vector<std::string> lines = lines_of(std::string(1 << 20, 'A') + "\r\nB.TXT", 4096);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 13u);
  EXPECT_EQ(lines[1], "B.TXT");
  EXPECT_FALSE(prohibited_name_matches(lines[0], "AAAAAAAA.AAA"));
  const std::vector<std::string> with_nul = lines_of(std::string("SETUP.EXE\0", 10) + "\r\n", 4096);
  EXPECT_FALSE(prohibited_name_matches(with_nul[0], "SETUP.EXE"));
}

TEST(ProhibitedList, WholeNamesUpperCasedWithoutWildcardsOrTrimming) {
  struct Case {
    const char* line;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", true},
      {"README.TXT", "README.TXT", true},
      {"*.EXE", "SETUP.EXE", false},
      {"SETUP.???", "SETUP.EXE", false},
      {" SETUP.EXE", "SETUP.EXE", false},
      {"SETUP.EXE ", "SETUP.EXE", false},
      {"", "", false},
      {"SETUP", "SETUP.EXE", false},
      {"SUB\\SETUP.EXE", "SETUP.EXE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(prohibited_name_matches(c.line, c.name), c.matches) << c.line;
}

}  // namespace
