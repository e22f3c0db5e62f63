#include "platform/timer.h"

#include <gtest/gtest.h>

#include "common/timing.h"
#include "platform/machine.h"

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

// The counter goes back to 0 after 1800B0h ticks (midnight); a pause that
// spans the return still waits all its ticks.
TEST(Timer, PauseAcrossMidnightWaitsAllItsTicks) {
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  constexpr uint32_t TicksPerDay = 0x1800B0;
  timer_skip_ticks(TicksPerDay - 5 - bios_ticks());
  const uint32_t before = bios_ticks();
  ASSERT_GE(before, TicksPerDay - 6);
  pause_ticks(45);
  const uint32_t after = bios_ticks();
  EXPECT_LT(after, before);  // the counter went round
  EXPECT_GE((after + TicksPerDay - before) % TicksPerDay, 45u);
}
