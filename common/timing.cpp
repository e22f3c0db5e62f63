// Waits and tones on the BIOS timer.
#include "common/timing.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/timer.h"

namespace {
constexpr uint16_t PortChannel2 = 0x42;
constexpr uint16_t PortTimerMode = 0x43;
constexpr uint16_t PortSystemB = 0x61;
constexpr uint8_t Channel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t SpeakerOn = 0x03;           // gate and data bits of port 61h

// Ticks the pauses may still wait; negative: no bound.
int64_t pause_allowance = -1;

void wait_ticks(uint32_t wanted) {
  const uint32_t start = bios_ticks();
  while (bios_ticks_since(start) < wanted) machine_idle();
}

}  // namespace

void pause_ticks(int n) {
  uint32_t wanted = static_cast<uint32_t>(std::abs(n));
  timer_log_line("pause " + std::to_string(wanted));
  if (pause_allowance >= 0) {
    wanted = static_cast<uint32_t>(std::min<int64_t>(wanted, pause_allowance));
    pause_allowance -= wanted;
  }
  wait_ticks(wanted);
}

void bound_pauses(int total_ticks) { pause_allowance = total_ticks; }

void tone(int frequency, int ticks) {
  if (frequency <= 18) frequency = 19;  // the divisor must fit in 16 bits
  const uint16_t divisor = static_cast<uint16_t>(1193182 / frequency);
  port_out(PortTimerMode, Channel2SquareWave);
  port_out(PortChannel2, static_cast<uint8_t>(divisor));
  port_out(PortChannel2, static_cast<uint8_t>(divisor >> 8));
  port_out(PortSystemB, static_cast<uint8_t>(port_in(PortSystemB) | SpeakerOn));
  timer_log_line("pause " + std::to_string(std::abs(ticks)));
  wait_ticks(static_cast<uint32_t>(std::abs(ticks)));
  port_out(PortSystemB, static_cast<uint8_t>(port_in(PortSystemB) & ~SpeakerOn));
}
