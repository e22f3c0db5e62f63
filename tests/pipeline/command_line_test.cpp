// The command-line grammar: the tail preparation, the tokenizer, the refusal
// rule and the fields a pass takes from its command line.
#include "tester/pipeline/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> all_tokens(const std::string& tail) {
  std::vector<std::string> tokens;
  size_t position = 0;
  while (position < tail.size()) tokens.push_back(next_token(tail, position));
  return tokens;
}

TEST(NextToken, CutsAtBlanksAndSemicolons) {
  struct Case {
    std::string tail;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"SGT.CFG C:\\UP\\A.ZIP UPLOAD C:\\PCB\\UPDESC",
       {"SGT.CFG", "C:\\UP\\A.ZIP", "UPLOAD", "C:\\PCB\\UPDESC"}},
      {"A;B C", {"A", "B", "C"}},
      // A run of separators: the blanks are stepped over but stay in the token.
      {"SGT.CFG  C:\\UP\\A.ZIP", {"SGT.CFG", " C:\\UP\\A.ZIP"}},
      {"A \t\tB", {"A", "\t\tB"}},
      {std::string("A \0B", 4), {"A", std::string("\0B", 2)}},
      // A semicolon after blanks ends the token that the blanks began.
      {"A  ;B", {"A", " ", "B"}},
      {"A;;B", {"A", "", "B"}},
      {"LAST", {"LAST"}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_tokens(c.tail), c.tokens) << c.tail;
}

TEST(NextToken, GivesEmptyTokensPastTheEnd) {
  size_t position = 0;
  const std::string tail = "ONE ";
  EXPECT_EQ(next_token(tail, position), "ONE");
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(next_token(tail, position), "");
  EXPECT_EQ(next_token(tail, position), "");
  EXPECT_EQ(position, 4u);
}

TEST(CommandLineRefused, NeedsABlankAfterAFirstWordOfThreeOrMore) {
  struct Case {
    std::string tail;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"SGT.CFG", true},
      {"X C:\\UP\\A.ZIP UPLOAD", true},
      {"XY C:\\UP\\A.ZIP UPLOAD", true},
      {"XYZ C:\\UP\\A.ZIP", false},
      {"SGT.CFG C:\\UP\\A.ZIP TEST C:\\PCB\\UPDESC", false},
      // Only the blank counts: a semicolon is a separator for the tokens but
      // does not make the line long enough.
      {"SGT.CFG;C:\\UP\\A.ZIP", true},
  };
  for (const Case& c : cases) EXPECT_EQ(command_line_refused(c.tail), c.refused) << c.tail;
}

TEST(ParseCommandLine, TakesTheFourTokensAndTheLocalSwitch) {
  RunState state;
  parse_command_line(state, "SGT.CFG C:\\UP\\FILE.ZIP TEST C:\\PCB\\UPDESC /L");
  EXPECT_EQ(state.config_name, "SGT.CFG");
  EXPECT_EQ(state.test_file, "C:\\UP\\FILE.ZIP");
  EXPECT_EQ(state.mode_word, "TEST");
  EXPECT_TRUE(state.test_mode);
  EXPECT_EQ(state.updesc_path, "C:\\PCB\\UPDESC");
  EXPECT_TRUE(state.local_mode);
  EXPECT_EQ(state.upload_dir, "C:\\UP\\");
  EXPECT_EQ(state.upload_name, "FILE.ZIP");
}

TEST(ParseCommandLine, LocalOnlyWhenTheTailEndsInTheSwitch) {
  struct Case {
    std::string tail;
    bool local;
  };
  const std::vector<Case> cases = {
      {"SGT.CFG A.ZIP TEST UPDESC /L", true},
      {"SGT.CFG A.ZIP TEST UPDESC /L ", false},
      {"SGT.CFG A.ZIP TEST UPDESC/L", true},
      {"SGT.CFG A.ZIP TEST UPDESC", false},
  };
  for (const Case& c : cases) {
    RunState state;
    parse_command_line(state, c.tail);
    EXPECT_EQ(state.local_mode, c.local) << c.tail;
    EXPECT_EQ(local_switch_given(c.tail), c.local) << c.tail;
  }
}

TEST(ParseCommandLine, OnlyTheFirstCharacterOfTheModeWordCounts) {
  struct Case {
    std::string mode;
    bool test;
  };
  const std::vector<Case> cases = {{"TEST", true}, {"T", true},  {"TX", true}, {"UPLOAD", false},
                                   {"U", false},   {"X", false}, {"", false}};
  for (const Case& c : cases) {
    RunState state;
    parse_command_line(state, "SGT.CFG C:\\UP\\A.ZIP " + c.mode + " C:\\PCB\\UPDESC");
    EXPECT_EQ(state.test_mode, c.test) << c.mode;
  }
  // Two blanks before the mode word give it a leading blank: an upload run.
  RunState state;
  parse_command_line(state, "SGT.CFG C:\\UP\\A.ZIP  TEST C:\\PCB\\UPDESC");
  EXPECT_EQ(state.mode_word, " TEST");
  EXPECT_FALSE(state.test_mode);
}

TEST(ParseCommandLine, SplitsTheUploadAtItsLastBackslash) {
  struct Case {
    std::string file, dir, name;
  };
  const std::vector<Case> cases = {
      {"C:\\UP\\SUB\\A.ZIP", "C:\\UP\\SUB\\", "A.ZIP"},
      {"A.ZIP", "", "A.ZIP"},
      {"C:A.ZIP", "", "C:A.ZIP"},
      {"C:\\UP\\", "C:\\UP\\", ""},
      {"C:/UP/A.ZIP", "", "C:/UP/A.ZIP"},
  };
  for (const Case& c : cases) {
    RunState state;
    parse_command_line(state, "SGT.CFG " + c.file + " UPLOAD X");
    EXPECT_EQ(state.upload_dir, c.dir) << c.file;
    EXPECT_EQ(state.upload_name, c.name) << c.file;
  }
}

TEST(ParseCommandLine, MissingTokensAreEmpty) {
  RunState state;
  parse_command_line(state, "SGT.CFG C:\\UP\\A.ZIP");
  EXPECT_EQ(state.mode_word, "");
  EXPECT_FALSE(state.test_mode);
  EXPECT_EQ(state.updesc_path, "");
}

TEST(PrepareCommandTail, SkipsLeadingBlanksAndUpperCasesLettersOnly) {
  EXPECT_EQ(prepare_command_tail(" \t sgt.cfg c:\\up\\a.zip test x /l "), "SGT.CFG C:\\UP\\A.ZIP TEST X /L ");
  // Code page 437 letters are not DOS's a-z and stay as they are.
  EXPECT_EQ(prepare_command_tail("\x84x\xe1"), "\x84X\xe1");
  EXPECT_EQ(prepare_command_tail("   "), "");
}

}  // namespace
