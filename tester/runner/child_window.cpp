// The child-output window hook on interrupt 29h. Its state lives here, beside
// the hook, and the hook uses BIOS video calls only: it runs inside the child's
// console output while the program itself waits in EXEC.
#include "tester/runner/child_window.h"

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t VideoVector = 0x10;
constexpr uint8_t ConsoleOutputVector = 0x29;
constexpr uint8_t SetCursorPosition = 0x02;
constexpr uint8_t GetCursorPosition = 0x03;
constexpr uint8_t ScrollUp = 0x06;
constexpr uint8_t Teletype = 0x0E;
constexpr uint8_t GetVideoMode = 0x0F;
constexpr uint8_t MonochromeMode = 7;

// The window, zero-based and inclusive. previous_vector == nullptr: not installed.
InterruptHandler previous_vector = nullptr;
uint8_t window_top = 0, window_left = 0, window_bottom = 0, window_right = 0;
uint8_t window_attribute = 0;
uint8_t screen_columns = 80, screen_rows = 25, active_page = 0;

void set_cursor(uint8_t row, uint8_t column) {
  Registers regs;
  regs.ax = make_word(SetCursorPosition, 0);
  regs.bx = make_word(active_page, 0);
  regs.dx = make_word(row, column);
  call_interrupt(VideoVector, regs);
}

void scroll_window(uint8_t lines) {
  Registers regs;
  regs.ax = make_word(ScrollUp, lines);
  regs.bx = make_word(window_attribute, 0);
  regs.cx = make_word(window_top, window_left);
  regs.dx = make_word(window_bottom, window_right);
  call_interrupt(VideoVector, regs);
}

// Every character of DOS's console device comes through here. The cursor is
// checked before each one, line feeds included, so a line feed on the bottom row
// only moves the cursor below the window and the next character scrolls the
// window rather than the whole screen.
void window_hook(Registers& caller) {
  const uint8_t character = reg_low(caller.ax);
  Registers regs;
  regs.ax = make_word(GetCursorPosition, 0);
  regs.bx = make_word(active_page, 0);
  call_interrupt(VideoVector, regs);
  uint8_t row = reg_high(regs.dx);
  uint8_t column = reg_low(regs.dx);
  if (row < window_top) {
    row = window_top;
    column = window_left;
    set_cursor(row, column);
  } else if (column < window_left) {
    column = window_left;
    set_cursor(row, column);
  } else if (column > window_right) {
    ++row;
    column = window_left;
    set_cursor(row, column);
  }
  if (row > window_bottom) {
    scroll_window(1);
    set_cursor(window_bottom, window_left);
  }
  regs = Registers{};
  regs.ax = make_word(Teletype, character);
  regs.bx = make_word(active_page, 0);
  call_interrupt(VideoVector, regs);
}

uint8_t clamp_to_screen(int value, int limit) {
  if (value < 1) value = 1;
  if (value > limit) value = limit;
  return static_cast<uint8_t>(value - 1);
}

}  // namespace

void open_child_window(int top, int left, int bottom, int right, int attribute) {
  if (previous_vector) return;
  Registers regs;
  regs.ax = make_word(GetVideoMode, 0);
  call_interrupt(VideoVector, regs);
  uint8_t columns = reg_high(regs.ax);
  uint8_t page = reg_high(regs.bx);
  // Adapters before the EGA leave the row count at 0040:0084h zero.
  const uint8_t last_row = real_read_byte(BiosDataSegment, BdaLastRow);
  uint8_t rows = last_row == 0 || last_row == 0xFF ? 25 : static_cast<uint8_t>(last_row + 1);
  if ((reg_low(regs.ax) & 0x7F) == MonochromeMode) {
    columns = 80;
    rows = 25;
    page = 0;
  }
  if (columns == 0) columns = 80;
  const uint8_t t = clamp_to_screen(top, rows), b = clamp_to_screen(bottom, rows);
  const uint8_t l = clamp_to_screen(left, columns), r = clamp_to_screen(right, columns);
  if (t >= b || l >= r) return;
  window_top = t;
  window_left = l;
  window_bottom = b;
  window_right = r;
  window_attribute = static_cast<uint8_t>(attribute);
  screen_columns = columns;
  screen_rows = rows;
  active_page = page;
  previous_vector = get_vector(ConsoleOutputVector);
  set_vector(ConsoleOutputVector, window_hook);
  scroll_window(0);
  set_cursor(window_top, window_left);
}

void close_child_window() {
  if (!previous_vector) return;
  set_vector(ConsoleOutputVector, previous_vector);
  previous_vector = nullptr;
}

bool child_window_open() { return previous_vector != nullptr; }
