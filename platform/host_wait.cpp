// Host seam for waits: sleeping until input arrives on a watched descriptor.
#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/devices.h"
#include "platform/host_clock.h"

namespace {
std::vector<int> watched;
}

void host_watch_input(int fd) {
  if (std::find(watched.begin(), watched.end(), fd) == watched.end()) watched.push_back(fd);
}

void host_unwatch_input(int fd) {
  watched.erase(std::remove(watched.begin(), watched.end(), fd), watched.end());
}

void host_wait_for_input(int max_milliseconds) {
  std::vector<pollfd> fds;
  for (int fd : watched) fds.push_back(pollfd{fd, POLLIN, 0});
  // Under the simulated clock the nap is counted, not slept: input that is
  // already there is still seen.
  if (host_clock_simulated()) {
    poll(fds.data(), fds.size(), 0);
    host_clock_advance(int64_t(max_milliseconds) * 1000);
    return;
  }
  poll(fds.data(), fds.size(), max_milliseconds);
}
