// The child-output window on arbitrary console output (a child prints whatever
// an archive's names and messages hold): never a cell changed outside the
// window, never the cursor left outside the screen.
//
// Input: bytes 0-3 window top, left, bottom, right (1-based, reduced to the
// screen; an empty or inverted window installs nothing and is skipped), byte 4
// a cursor row and byte 5 a column to start from; the rest goes through
// interrupt 29h byte by byte.
#include "tester/runner/child_window.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"

namespace {

constexpr int Rows = 25, Columns = 80;
constexpr uint8_t Outside = 0xB1, OutsideAttribute = 0x5A;

void start_once() {
  static bool started = false;
  if (started) return;
  started = true;
  // A bell waits its half second in ticks; fast ticks keep the runs short.
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  start_once();
  const int top = data[0] % 27, left = data[1] % 82, bottom = data[2] % 27, right = data[3] % 82;
  uint8_t* video = real_pointer(video_segment(), 0);
  for (int i = 0; i < Rows * Columns; ++i) {
    video[i * 2] = Outside;
    video[i * 2 + 1] = OutsideAttribute;
  }
  Registers regs;
  regs.ax = 0x0200;
  regs.dx = make_word(static_cast<uint8_t>(data[4] % Rows), static_cast<uint8_t>(data[5] % Columns));
  call_interrupt(0x10, regs);

  open_child_window(top, left, bottom, right, 0x0E);
  if (!child_window_open()) return 0;
  // The window as it was clamped: the cells it cleared.
  int first_row = Rows, last_row = -1, first_column = Columns, last_column = -1;
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns; ++c)
      if (video[(r * Columns + c) * 2 + 1] == 0x0E) {
        first_row = r < first_row ? r : first_row;
        last_row = r > last_row ? r : last_row;
        first_column = c < first_column ? c : first_column;
        last_column = c > last_column ? c : last_column;
      }
  for (size_t i = 6; i < size; ++i) {
    Registers out;
    out.ax = data[i];
    call_interrupt(0x29, out);
    const uint16_t cursor = real_read_word(BiosDataSegment, BdaCursorPositions);
    if ((cursor >> 8) >= Rows || (cursor & 0xFF) >= Columns) std::abort();
  }
  close_child_window();
  // A window whose bottom row is the screen's last lets the BIOS scroll the
  // whole screen at the bottom, as it would under DOS; only such a window may
  // disturb what lies outside it.
  if (last_row == Rows - 1) return 0;
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns; ++c) {
      if (r >= first_row && r <= last_row && c >= first_column && c <= last_column) continue;
      if (video[(r * Columns + c) * 2] != Outside || video[(r * Columns + c) * 2 + 1] != OutsideAttribute)
        std::abort();
    }
  return 0;
}
