// Pauses on the real timer under the simulated host clock: what a pause waits
// is counted in ticks without being spent, so a bound on the pauses of a run
// shows as ticks, not as seconds of the test's own time.
#include "common/timing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/devices.h"
#include "platform/host_clock.h"
#include "platform/machine.h"
#include "platform/timer.h"

namespace {

class RealTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    static char name[] = "timing_test";
    static char* argv[] = {name, nullptr};
    machine_start(1, argv);
    unsetenv("SGT_TIMER");
    host_clock_simulate(true);
    timer_start();
    ASSERT_FALSE(timer_fast());
  }
  void TearDown() override {
    bound_pauses(-1);
    host_clock_simulate(false);
    setenv("SGT_TIMER", "fast", 1);
    timer_start();
  }
  // Ticks that a piece of work waited.
  template <typename Work>
  uint32_t ticks_of(Work&& work) {
    const uint32_t before = bios_ticks();
    work();
    return bios_ticks_since(before);
  }
};

}  // namespace

TEST_F(RealTimer, PausesWaitTheirTicksWithoutABound) {
  EXPECT_EQ(ticks_of([] { pause_ticks(24); }), 24u);
  EXPECT_EQ(ticks_of([] { pause_ticks(-18); }), 18u);
  EXPECT_EQ(ticks_of([] {
              for (int i = 0; i < 200; ++i) pause_ticks(24);
            }),
            4800u);
}

TEST_F(RealTimer, ABoundCutsThePauseThatReachesItAndSkipsTheRest) {
  bound_pauses(100);
  EXPECT_EQ(ticks_of([] { pause_ticks(60); }), 60u);
  EXPECT_EQ(ticks_of([] { pause_ticks(60); }), 40u);  // what was left of the bound
  EXPECT_EQ(ticks_of([] {
              for (int i = 0; i < 200; ++i) pause_ticks(24);
            }),
            0u);
  // A tone is a sound, not a pause: it keeps its length past the bound.
  EXPECT_EQ(ticks_of([] { tone(440, 5); }), 5u);
  // Lifted, pauses wait again.
  bound_pauses(-1);
  EXPECT_EQ(ticks_of([] { pause_ticks(9); }), 9u);
}
