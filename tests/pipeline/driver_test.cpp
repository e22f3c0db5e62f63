// The driver's values derived from SGT.CFG: the acceptance table and the
// allowed-type check; whole passes and the outcome each ending returns.
#include "tester/pipeline/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/host_outputs.h"
#include "platform/machine.h"
#include "tests/pipeline/test_machine.h"
#include "tests/support/config_lines.h"

namespace {

TEST(ApplyConfig, AcceptanceFlagsInUploadTypeOrder) {
  RunState state;
  state.config = config_with({{6, "N"},
                              {8, "Y"},
                              {10, "N"},
                              {12, "Y"},
                              {14, "C:\\TD\\TDCHECK.EXE"},
                              {15, "N"},
                              {28, "ARJ"},
                              {29, "Y"}});
  apply_config(state);
  EXPECT_FALSE(state.accept[UploadZip]);
  EXPECT_FALSE(state.accept[UploadArj]);
  EXPECT_TRUE(state.accept[UploadLzh]);  // accept_lha set, accept_arj clear
  EXPECT_TRUE(state.accept[UploadGif]);
  EXPECT_FALSE(state.accept[UploadTeleDisk]);
  for (int i : {0, 6, 7, 8, 9, 10}) EXPECT_FALSE(state.accept[i]);
  EXPECT_TRUE(state.gif_testing);
  EXPECT_TRUE(state.teledisk_testing);
  EXPECT_EQ(state.convert_target, 2);
  EXPECT_TRUE(state.convert_other);
}

TEST(CheckAllowedType, StrikesOnlyWhenNothingLetsTheTypeThrough) {
  struct Case {
    UploadType type;
    bool accept_type, accept_other, convert_other;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {UploadArj, false, false, false, false},   {UploadArj, true, false, false, true},
      {UploadArj, false, true, false, true},     {UploadArj, false, false, true, true},
      {UploadOther, false, false, false, false}, {UploadOther, false, true, false, true},
      {UploadGif, true, false, false, true},
  };
  for (const Case& c : cases) {
    RunState state;
    state.upload_type = c.type;
    state.accept[c.type] = c.accept_type;
    state.config.accept_other = c.accept_other;
    state.convert_other = c.convert_other;
    check_allowed_type(state);
    EXPECT_EQ(state.allowed, c.allowed) << c.type << c.accept_type << c.accept_other << c.convert_other;
  }
}

}  // namespace

// Whole passes, each in a child of its own (a pass starts the machine with its
// command line and leaves its screen behind): run_pass returns the outcome of
// every ending, and the outcome is what the board's files say.
TEST(RunPassDeathTest, EveryEndingReturnsItsOutcome) {
  const std::filesystem::path c = test_drive_c();
  struct Case {
    const char* name;
    std::vector<const char*> words;  // after the program's name
    const char* accept_other;
    Verdict verdict;
    Reason reason;
    const char* held;  // where the upload lies afterwards, below C:; "" for nowhere
  } cases[] = {
      {"refused command line", {"X", "C:\\UP\\NOTE.TXT", "UPLOAD"}, "Y", Verdict::NotRun, Reason::Usage, ""},
      {"missing upload",
       {"SGT.CFG", "C:\\UP\\NONE.TXT", "UPLOAD", "C:\\PCB\\UPDESC", "/L"},
       "Y",
       Verdict::NotRun,
       Reason::Missing,
       ""},
      {"passed",
       {"SGT.CFG", "C:\\UP\\NOTE.TXT", "UPLOAD", "C:\\PCB\\UPDESC", "/L"},
       "Y",
       Verdict::Passed,
       Reason::None,
       "UP/NOTE.TXT"},
      {"not allowed",
       {"SGT.CFG", "C:\\UP\\NOTE.TXT", "UPLOAD", "C:\\PCB\\UPDESC", "/L"},
       "N",
       Verdict::NotAllowed,
       Reason::NotAllowed,
       "HOLD/NOTE.TXT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const char* d : {"PCB", "UP", "SGTWORK", "HOLD", "VIRUS"}) {
      std::filesystem::remove_all(c / d);
      std::filesystem::create_directories(c / d);
    }
    std::vector<std::string> lines(35);
    const std::vector<std::pair<int, std::string>> set = {{1, "C:\\PCB"},
                                                          {2, "C:\\SGTWORK"},
                                                          {3, "C:\\HOLD"},
                                                          {4, "C:\\VIRUS"},
                                                          {5, "Z:\\"},
                                                          {6, "Y"},
                                                          {7, "Z:\\"},
                                                          {8, "Y"},
                                                          {9, "Z:\\"},
                                                          {10, "Y"},
                                                          {11, " "},
                                                          {12, "Y"},
                                                          {13, " "},
                                                          {15, "Y"},
                                                          {18, "N"},
                                                          {19, "198001"},
                                                          {20, k.accept_other},
                                                          {23, "C:\\PCB\\REJECTS.TXT"},
                                                          {25, "0"},
                                                          {26, "100"},
                                                          {27, "N"},
                                                          {28, "NONE"},
                                                          {29, "N"},
                                                          {32, "000"},
                                                          {33, "SYSOP"},
                                                          {34, "N"}};
    for (const auto& [number, text] : set) lines[number - 1] = text;
    std::string config;
    for (const std::string& line : lines) config += line + "\r\n";
    write_c_file("PCB/SGT.CFG", config);
    write_c_file("PCB/UPDESC", "NOTE.TXT                         A note\r\n");
    write_c_file("UP/NOTE.TXT", "a note\r\n");
    const std::string held = k.held[0] ? (c / k.held).string() : std::string();
    EXPECT_EXIT(
        {
          std::vector<char*> argv{const_cast<char*>("siftgate")};
          for (const char* w : k.words) argv.push_back(const_cast<char*>(w));
          argv.push_back(nullptr);
          std::filesystem::current_path(c / "PCB");
          machine_start(static_cast<int>(argv.size()) - 1, argv.data());
          host_quiet_standard_output();
          RunState state;
          const Outcome outcome = run_pass(state);
          const bool right = outcome.verdict == k.verdict && outcome.reason == k.reason &&
                             outcome.path == held && outcome.name == (held.empty() ? "" : "NOTE.TXT");
          // Not 0: a pass that ended the process by itself must not pass the test.
          std::exit(right ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(std::filesystem::exists(c / "HOLD/NOTE.TXT"), k.reason == Reason::NotAllowed);
  }
}
