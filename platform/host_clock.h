// The host's clocks (host_clock.cpp is the only file that asks the host).
#pragma once
#include <cstdint>

int64_t host_monotonic_microseconds();
// The same clock read cheaply (a few nanoseconds) at the resolution of the
// kernel's tick (1-10 ms): for deciding whether it is time to look again.
int64_t host_coarse_monotonic_microseconds();
// The host's wall clock, in seconds since 1970 (for DOS's date and time).
int64_t host_wall_clock_seconds();
