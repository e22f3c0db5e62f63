// Waits and tones on the BIOS timer.
#include "common/timing.h"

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
}  // namespace

void pause_ticks(int n) {
  const uint32_t wanted = static_cast<uint32_t>(std::abs(n));
  timer_log_line("pause " + std::to_string(wanted));
  const uint32_t start = bios_ticks();
  while (bios_ticks_since(start) < wanted) machine_idle();
}

void tone(int frequency, int ticks) {
  if (frequency <= 18) frequency = 19;  // the divisor must fit in 16 bits
  const uint16_t divisor = static_cast<uint16_t>(1193182 / frequency);
  port_out(PortTimerMode, Channel2SquareWave);
  port_out(PortChannel2, static_cast<uint8_t>(divisor));
  port_out(PortChannel2, static_cast<uint8_t>(divisor >> 8));
  port_out(PortSystemB, static_cast<uint8_t>(port_in(PortSystemB) | SpeakerOn));
  pause_ticks(ticks);
  port_out(PortSystemB, static_cast<uint8_t>(port_in(PortSystemB) & ~SpeakerOn));
}
