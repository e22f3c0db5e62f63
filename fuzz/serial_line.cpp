// Whatever a caller sends down the line: the receive handler's ring buffer and
// flow control (XON/XOFF and CTS/RTS) and the reader, on an emulated UART
// whose line is a socket pair. The first byte picks the flow mode and how much
// each read takes; the rest arrives from the caller in one burst.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "tester/callerio/serial.h"

namespace {

int caller = -1;

void start_once() {
  if (caller >= 0) return;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  caller = pair[1];
  const std::string channel = "fd:" + std::to_string(pair[0]);
  setenv("SGT_COM1", channel.c_str(), 1);
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz_serial_line";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  serial_open(0x3F8, 4);
  if (serial_error() != 0) std::abort();
}

void drain_caller() {
  char buffer[4096];
  while (recv(caller, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_once();
  if (size == 0) return 0;
  static const char* const modes[] = {"N", "C", "X"};
  serial_set_flow(modes[data[0] % 3]);
  const int chunk = 1 + (data[0] >> 2);
  const size_t burst = std::min<size_t>(size - 1, 8192);
  size_t sent = 0;
  while (sent < burst) {
    const ssize_t n = send(caller, data + 1 + sent, burst - sent, MSG_DONTWAIT);
    if (n <= 0) break;
    sent += size_t(n);
  }
  for (int i = 0; i < 8; ++i) machine_idle();
  int guard = 0;
  while (serial_waiting() > 0 && guard++ < 10000) {
    const int before = serial_waiting();
    const std::string got = serial_read(chunk);
    if (int(got.size()) != std::min(chunk, before)) std::abort();
    machine_idle();
  }
  // Empty the buffer for the next input, whatever arrived late.
  for (int i = 0; i < 4; ++i) machine_idle();
  serial_read(serial_waiting());
  drain_caller();
  return 0;
}
