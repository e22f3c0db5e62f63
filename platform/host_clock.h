// The host's monotonic clock (host_clock.cpp is the only file that asks the host).
#pragma once
#include <cstdint>

int64_t host_monotonic_microseconds();
