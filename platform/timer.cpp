// Emulates the BIOS tick counter (0040:006Ch) and timer channel 2 with the
// speaker gate (ports 42h, 43h, 61h). Written from the PC/AT technical
// reference's description of the 8253/8254 and port 61h.
#include "platform/timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/devices.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace {

// Keeps emulated time as host microseconds since timer_start, scaled to ticks, plus any ticks
// skipped on request. The BIOS counter in memory moves only when bios_ticks runs, so code reading
// it there depends on earlier calls. Port writes build the channel 2 divisor and the speaker bits,
// and a change in those bits opens or closes a tone, timed with the same counter. timer_start must
// run first, since it sets the time origin, opens the logs and registers the ports.
constexpr uint16_t PortChannel2 = 0x42;   // channel 2 counter, low then high byte
constexpr uint16_t PortTimerMode = 0x43;  // mode/command register
constexpr uint16_t PortSystemB = 0x61;    // bit 0: channel 2 gate, bit 1: speaker data
constexpr uint8_t SpeakerGate = 0x01;
constexpr uint8_t SpeakerData = 0x02;
constexpr double TicksPerSecond = 1193182.0 / 65536.0;  // 18.2065 Hz

bool fast = false;
int64_t start_microseconds = 0;
uint32_t skipped_ticks = 0;

uint16_t channel2_divisor = 0;
bool channel2_high_next = false;
uint8_t system_b = 0;
uint32_t tone_start_tick = 0;
uint32_t tone_frequency = 0;
HostLog* tone_log = nullptr;
HostLog* pause_log = nullptr;

// Scales the whole elapsed time on each call, so the dropped fraction never accumulates: 1,000,000
// microseconds give 18 ticks, 2,000,000 give 36.
uint32_t host_ticks() {
  const int64_t elapsed = host_monotonic_microseconds() - start_microseconds;
  return static_cast<uint32_t>(double(elapsed) * TicksPerSecond / 1e6);
}

// A tone needs both gate and data bits set. system_b must already hold the new value when this
// runs.
void speaker_changed(uint8_t previous) {
  const bool was_on = (previous & (SpeakerGate | SpeakerData)) == (SpeakerGate | SpeakerData);
  const bool is_on = (system_b & (SpeakerGate | SpeakerData)) == (SpeakerGate | SpeakerData);
  if (!was_on && is_on) {
    tone_start_tick = bios_ticks();
    // Taken once, as the tone starts: divisor 1331 gives 896. A divisor of 0 is recorded as
    // frequency 0, avoiding a division by zero.
    tone_frequency = channel2_divisor ? uint32_t(1193182 / channel2_divisor) : 0;
  } else if (was_on && !is_on && tone_log) {
    host_log_line(tone_log,
                  std::to_string(tone_frequency) + " " + std::to_string(bios_ticks() - tone_start_tick));
  }
}

uint8_t timer_port_read(uint16_t port) {
  if (port == PortSystemB) return system_b;
  return 0xFF;
}

void timer_port_write(uint16_t port, uint8_t value) {
  if (port == PortTimerMode) {
    channel2_high_next = false;  // a new command restarts the low/high sequence
  } else if (port == PortChannel2) {
    // Each byte replaces its own half and keeps the other: 33h then 05h makes 0533h, or 1331.
    if (channel2_high_next)
      channel2_divisor = static_cast<uint16_t>((channel2_divisor & 0x00FF) | value << 8);
    else
      channel2_divisor = static_cast<uint16_t>((channel2_divisor & 0xFF00) | value);
    channel2_high_next = !channel2_high_next;
  } else if (port == PortSystemB) {
    const uint8_t previous = system_b;
    system_b = value;
    speaker_changed(previous);
  }
}

}  // namespace

void timer_start() {
  const char* setting = host_setting("SGT_TIMER");
  fast = setting && std::strcmp(setting, "fast") == 0;
  start_microseconds = host_monotonic_microseconds();
  timer_stop();  // a restarted machine opens its tone log afresh
  if (const char* log = host_setting("SGT_TONE_LOG"); log && *log) tone_log = host_open_log(log);
  if (const char* log = host_setting("SGT_PAUSE_LOG"); log && *log) pause_log = host_open_log(log);
  port_register(PortChannel2, 1, timer_port_read, timer_port_write);
  port_register(PortTimerMode, 1, timer_port_read, timer_port_write);
  port_register(PortSystemB, 1, timer_port_read, timer_port_write);
  // Fills in the counter in the BIOS data area before anything reads it there.
  bios_ticks();
}

void timer_stop() {
  if (tone_log) host_close_log(tone_log);
  tone_log = nullptr;
  if (pause_log) host_close_log(pause_log);
  pause_log = nullptr;
}

uint32_t bios_ticks() {
  const uint32_t ticks = (host_ticks() + skipped_ticks) % BiosTicksPerDay;
  set_bda_word(BdaTickCounter, static_cast<uint16_t>(ticks));
  set_bda_word(BdaTickCounter + 2, static_cast<uint16_t>(ticks >> 16));
  return ticks;
}

uint32_t bios_ticks_since(uint32_t noted) {
  // Adding a day first keeps the unsigned subtraction from wrapping: noted 1573030 and now 5 give
  // 15.
  return (bios_ticks() + BiosTicksPerDay - noted) % BiosTicksPerDay;
}

bool timer_fast() { return fast; }

void timer_skip_ticks(uint32_t n) { skipped_ticks += n; }

void timer_log_line(const std::string& line) {
  if (pause_log) host_log_line(pause_log, line);
}
