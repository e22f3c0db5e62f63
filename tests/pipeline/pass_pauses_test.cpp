// The status pauses of a pass on the real timer, under the simulated host
// clock: an upload of 200 pictures, each with its 24-tick pause after
// "Passed Integrity Check", holds the node for the pass's bound (60 seconds)
// and no longer, while every line is still shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/timing.h"
#include "platform/devices.h"
#include "platform/host_clock.h"
#include "platform/timer.h"
#include "tester/pipeline/driver.h"
#include "tester/pipeline/gif_check.h"
#include "tests/pipeline/test_machine.h"

namespace {

std::string word(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

// A sound 16 x 16 picture with a global table of two colours.
std::string small_gif() {
  return "GIF87a" + word(16) + word(16) + "\x80" + std::string(2, '\0') + std::string(6, '\x11') + "," +
         word(0) + word(0) + word(16) + word(16) + std::string(1, '\0') + "\x02\x02\x4C\x01" +
         std::string(1, '\0') + ";";
}

// Seconds that the host clock moved on while the pictures were tested.
double seconds_for_pictures(int count) {
  RunState state;
  const int64_t start = host_monotonic_microseconds();
  for (int i = 0; i < count; ++i) test_gif(state, "C:\\PICS\\P" + std::to_string(i) + ".GIF");
  return double(host_monotonic_microseconds() - start) / 1e6;
}

class PassPauses : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 200; ++i) write_c_file("PICS/P" + std::to_string(i) + ".GIF", small_gif());
    unsetenv("SGT_TIMER");
    host_clock_simulate(true);
    timer_start();
  }
  void TearDown() override {
    bound_pauses(-1);
    host_clock_simulate(false);
    setenv("SGT_TIMER", "fast", 1);
    timer_start();
  }
};

}  // namespace

TEST_F(PassPauses, TwoHundredPicturesHoldTheNodeForTheBoundAndNoLonger) {
  // Unbounded, the pauses alone come to 200 x 24 ticks: over four minutes.
  bound_pauses(-1);
  EXPECT_GT(seconds_for_pictures(200), 260.0);
  // With the pass's bound, a minute (and the nap of the last tick).
  bound_pauses(PassPauseTicks);
  const double bounded = seconds_for_pictures(200);
  EXPECT_GT(bounded, 59.5);
  EXPECT_LT(bounded, 60.5);
}
