// The colour status screen sent to a caller on a pty by the serial driver (one
// character at a time: LSR wait, CTS check, THR write), beside the same bytes
// written to the pty in one call. Both are timed from the start of the send to
// the moment the caller's side has read the last byte.
//
// Usage: bench_serial [rounds]   (default 300)
// Prints: "<driver seconds> <one-write seconds> <screen bytes>", the medians of
// the rounds.
#include "tester/callerio/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "tester/callerio/status_screen.h"
#include "tester/run_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// The caller's side: reads the master and notes when a wanted count arrived.
struct Caller {
  int master = -1;
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> wanted{UINT64_MAX};
  std::atomic<int64_t> arrived_at{0};  // Clock ticks when `wanted` was reached
  std::atomic<bool> stop{false};
  std::string captured;  // everything, while capturing
  std::atomic<bool> capturing{true};

  void run() {
    char buffer[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) continue;
      if (capturing) captured.append(buffer, size_t(n));
      const uint64_t total = received += uint64_t(n);
      if (total >= wanted) {
        arrived_at = Clock::now().time_since_epoch().count();
        wanted = UINT64_MAX;
      }
    }
  }

  // Waits until `count` more bytes have arrived; returns the seconds from start.
  double wait_for(uint64_t before, size_t count, Clock::time_point start) {
    while (received < before + count || arrived_at == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    const Clock::time_point end{Clock::duration(arrived_at.load())};
    return std::chrono::duration<double>(end - start).count();
  }

  void expect(size_t count) {
    arrived_at = 0;
    wanted = received + count;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  Caller caller;
  caller.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (caller.master < 0 || grantpt(caller.master) != 0 || unlockpt(caller.master) != 0) {
    std::perror("pty");
    return 1;
  }
  termios t{};
  tcgetattr(caller.master, &t);
  cfmakeraw(&t);
  tcsetattr(caller.master, TCSANOW, &t);
  const std::string slave = ptsname(caller.master);
  setenv("SGT_COM1", slave.c_str(), 1);
  unsetenv("SGT_TIMER");
  static char name[] = "bench_serial";
  char* args[] = {name, nullptr};
  machine_start(1, args);
  std::thread reader([&] { caller.run(); });

  RunState state;
  state.comm_port = 1;
  state.caller_ansi = true;
  state.caller_colour = true;
  open_caller_port(state);
  set_colour_strings(state);
  draw_status_screen(state);
  for (int i = 0; i < 40; ++i) machine_idle();
  caller.capturing = false;
  const std::string screen = caller.captured;
  if (screen.size() < 1000) {
    std::fprintf(stderr, "the status screen reached the caller with %zu bytes only\n", screen.size());
    return 1;
  }

  // The baseline writes through its own descriptor on the same pty.
  const int line = open(slave.c_str(), O_RDWR | O_NOCTTY);
  std::vector<double> driver, one_write;
  for (int round = 0; round < rounds; ++round) {
    uint64_t before = caller.received;
    caller.expect(screen.size());
    Clock::time_point start = Clock::now();
    send_to_caller(state, screen);
    machine_idle();  // the next wait hands the rest of the queue over
    driver.push_back(caller.wait_for(before, screen.size(), start));

    before = caller.received;
    caller.expect(screen.size());
    start = Clock::now();
    size_t done = 0;
    while (done < screen.size()) {
      const ssize_t n = write(line, screen.data() + done, screen.size() - done);
      if (n > 0) done += size_t(n);
    }
    one_write.push_back(caller.wait_for(before, screen.size(), start));
  }
  caller.stop = true;
  reader.join();
  std::printf("%.6f %.6f %zu\n", median(driver), median(one_write), screen.size());
  close_caller_port(state);
  return 0;
}
