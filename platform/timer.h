// The BIOS tick counter (18.2065 Hz from the host's monotonic clock, plus the
// ticks SGT_TIMER=fast skipped), timer channel 2 and the speaker port.
#pragma once
#include <cstdint>
#include <string>

// Ticks in a day: the counter goes back to 0 at midnight.
constexpr uint32_t BiosTicksPerDay = 0x1800B0;

// The tick counter at 0040:006Ch, brought up to date.
uint32_t bios_ticks();
// Ticks from a value of the counter to now, counted across its return to 0 at
// midnight, so that a wait spanning midnight neither ends early nor never.
uint32_t bios_ticks_since(uint32_t noted);
// True when SGT_TIMER=fast.
bool timer_fast();
// Moves the counter on by n ticks at once (what a fast pause skips).
void timer_skip_ticks(uint32_t n);

// Timer channel 2 (ports 42h, 43h) and the speaker gate (port 61h bits 0-1) are
// emulated ports. While the speaker is on, its frequency is 1193182 / divisor;
// every tone (from speaker on to off, in ticks) is written to SGT_TONE_LOG as
// "FREQUENCY TICKS".

// With SGT_PAUSE_LOG naming a file: one line there per pause of the program
// and per text it shows in its status fields, in the order they happen, so
// that a test can check what a caller reads and how long it stands
// (pause_ticks and the status screen call it). Does nothing otherwise.
void timer_log_line(const std::string& line);
