// The host's monotonic and wall clocks.
#include "platform/host_clock.h"

#include <time.h>

namespace {
bool simulated = false;
int64_t simulated_microseconds = 0;
}  // namespace

void host_clock_simulate(bool on) {
  if (on && !simulated) simulated_microseconds = host_monotonic_microseconds();
  simulated = on;
}

bool host_clock_simulated() { return simulated; }

void host_clock_advance(int64_t microseconds) { simulated_microseconds += microseconds; }

int64_t host_monotonic_microseconds() {
  if (simulated) return simulated_microseconds;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t host_coarse_monotonic_microseconds() {
  if (simulated) return simulated_microseconds;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t host_wall_clock_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec);
}
