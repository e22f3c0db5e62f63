// The driver's values derived from SGT.CFG: the acceptance table and the
// allowed-type check.
#include "tester/pipeline/driver.h"

#include <gtest/gtest.h>

#include <vector>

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
