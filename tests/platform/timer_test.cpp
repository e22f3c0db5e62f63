#include <gtest/gtest.h>

#include "common/timing.h"
#include "platform/machine.h"
#include "platform/timer.h"

// With SGT_TIMER=fast a pause returns at once but the tick counter still moves
// on by the ticks it skipped, so the programs' tick arithmetic stays true.
TEST(Timer, FastPauseAdvancesTheTickCounter) {
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  const uint32_t before = bios_ticks();
  pause_ticks(-45);
  EXPECT_GE(bios_ticks() - before, 45u);
}
