// The host's clocks (host_clock.cpp is the only file that asks the host).
#pragma once
#include <cstdint>

int64_t host_monotonic_microseconds();
// The same clock read cheaply (a few nanoseconds) at the resolution of the
// kernel's tick (1-10 ms): for deciding whether it is time to look again.
int64_t host_coarse_monotonic_microseconds();
// The host's wall clock, in seconds since 1970 (for DOS's date and time).
int64_t host_wall_clock_seconds();

// Tests: a simulated monotonic clock. While it is on, both monotonic readings
// stand still and move only by host_clock_advance, which the host's naps
// (host_wait_for_input) call with the time they would have slept, instead of
// sleeping. Real-time waits are then counted tick by tick without being spent.
void host_clock_simulate(bool on);
bool host_clock_simulated();
void host_clock_advance(int64_t microseconds);
