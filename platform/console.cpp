// Emulates the DOS console device (CON) with an ANSI.SYS-style driver. When
// the host's standard output is a terminal, what the program writes to handles
// 1 and 2 is interpreted as ANSI text into the displayed page through the BIOS
// video services: cursor position (H, f, A-D, s, u), erase (J, K), colours and
// attributes (m), the cursor report (6n, answered through the keyboard as
// ANSI.SYS does) and the wrap mode (=7h, =7l). Otherwise the console is
// redirected, as DOS's is, and the bytes go unchanged to the host's standard
// output or error.
#include "platform/console.h"

#include <string>
#include <utility>

#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/host_terminal.h"
#include "platform/video.h"

namespace {

constexpr int Rows = 25;
constexpr int Columns = 80;
constexpr int MaxParameters = 16;

enum class ParserState { Text, Escape, Sequence };

struct AnsiConsole {
  ParserState state = ParserState::Text;
  int parameters[MaxParameters] = {};
  int parameter_count = 0;
  bool private_mode = false;  // '=' or '?' after the bracket
  // The attribute as SGR builds it.
  int foreground = 7;  // PC colour 0-7
  int background = 0;
  bool bold = false, blink = false, reverse = false, concealed = false, underline = false;
  bool wrap = true;
  int saved_row = 0, saved_column = 0;
};

AnsiConsole console;

uint8_t current_attribute() {
  int fg = console.underline ? 1 : console.foreground;
  int bg = console.background;
  if (console.reverse) std::swap(fg, bg);
  if (console.concealed) fg = bg;
  return static_cast<uint8_t>((console.blink ? 0x80 : 0) | bg << 4 | (console.bold ? 0x08 : 0) | fg);
}

uint8_t page() {
  Registers regs;
  regs.ax = 0x0F00;
  call_interrupt(0x10, regs);
  return reg_high(regs.bx);
}

void get_cursor(int* row, int* column) {
  Registers regs;
  regs.ax = 0x0300;
  regs.bx = make_word(page(), 0);
  call_interrupt(0x10, regs);
  *row = reg_high(regs.dx);
  *column = reg_low(regs.dx);
}

void set_cursor(int row, int column) {
  if (row < 0) row = 0;
  if (row >= Rows) row = Rows - 1;
  if (column < 0) column = 0;
  if (column >= Columns) column = Columns - 1;
  Registers regs;
  regs.ax = 0x0200;
  regs.bx = make_word(page(), 0);
  regs.dx = make_word(uint8_t(row), uint8_t(column));
  call_interrupt(0x10, regs);
}

// Blanks in the current attribute over rows top..bottom, columns left..right.
void blank(int top, int left, int bottom, int right) {
  Registers regs;
  regs.ax = 0x0600;
  regs.bx = make_word(current_attribute(), 0);
  regs.cx = make_word(uint8_t(top), uint8_t(left));
  regs.dx = make_word(uint8_t(bottom), uint8_t(right));
  call_interrupt(0x10, regs);
}

void scroll_up_one() {
  Registers regs;
  regs.ax = 0x0601;
  regs.bx = make_word(current_attribute(), 0);
  regs.cx = 0;
  regs.dx = make_word(Rows - 1, Columns - 1);
  call_interrupt(0x10, regs);
}

void line_feed(int* row) {
  if (*row + 1 >= Rows)
    scroll_up_one();
  else
    ++*row;
}

void put_character(uint8_t c) {
  int row, column;
  get_cursor(&row, &column);
  switch (c) {
    case 0x07: {
      Registers regs;
      regs.ax = 0x0E07;
      regs.bx = make_word(page(), 0);
      call_interrupt(0x10, regs);
      return;
    }
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x09:
      // DOS expands a tab to blanks up to the next multiple of 8.
      do {
        put_character(' ');
        get_cursor(&row, &column);
      } while (column % 8 != 0);
      return;
    case 0x0A:
      line_feed(&row);
      break;
    case 0x0D:
      column = 0;
      break;
    default: {
      Registers regs;
      regs.ax = make_word(0x09, c);
      regs.bx = make_word(page(), current_attribute());
      regs.cx = 1;
      call_interrupt(0x10, regs);
      if (column + 1 < Columns) {
        ++column;
      } else if (console.wrap) {
        column = 0;
        line_feed(&row);
      }
    }
  }
  set_cursor(row, column);
}

int parameter(int index, int fallback) {
  if (index >= console.parameter_count || console.parameters[index] == 0) return fallback;
  return console.parameters[index];
}

void select_graphic_rendition() {
  if (console.parameter_count == 0) console.parameter_count = 1;  // "ESC[m" is "ESC[0m"
  for (int i = 0; i < console.parameter_count && i < MaxParameters; ++i) {
    const int p = console.parameters[i];
    switch (p) {
      case 0:
        console.foreground = 7;
        console.background = 0;
        console.bold = console.blink = console.reverse = console.concealed = console.underline = false;
        break;
      case 1:
        console.bold = true;
        break;
      case 4:
        console.underline = true;
        break;
      case 5:
        console.blink = true;
        break;
      case 7:
        console.reverse = true;
        break;
      case 8:
        console.concealed = true;
        break;
      case 22:
        console.bold = false;
        break;
      case 24:
        console.underline = false;
        break;
      case 25:
        console.blink = false;
        break;
      case 27:
        console.reverse = false;
        break;
      case 28:
        console.concealed = false;
        break;
      case 39:
        console.foreground = 7;
        break;
      case 49:
        console.background = 0;
        break;
      default:
        if (p >= 30 && p <= 37) console.foreground = ansi_pc_colour(p - 30);
        if (p >= 40 && p <= 47) console.background = ansi_pc_colour(p - 40);
        break;
    }
  }
}

// The cursor report goes into the keyboard buffer, where the program reads it
// as typed keys: ESC [ row ; column R.
void report_cursor() {
  int row, column;
  get_cursor(&row, &column);
  const std::string reply = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "R";
  for (unsigned char c : reply) {
    Registers regs;
    regs.ax = 0x0500;
    regs.cx = c;
    call_interrupt(0x16, regs);
  }
}

void run_sequence(char final) {
  int row, column;
  get_cursor(&row, &column);
  if (console.private_mode) {
    // Only the wrap mode (=7h / =7l); the screen modes of ANSI.SYS's =Nh are
    // not offered (the text adapter has one mode).
    if ((final == 'h' || final == 'l') && parameter(0, 0) == 7) console.wrap = final == 'h';
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      set_cursor(parameter(0, 1) - 1, parameter(1, 1) - 1);
      break;
    case 'A':
      set_cursor(row - parameter(0, 1), column);
      break;
    case 'B':
      set_cursor(row + parameter(0, 1), column);
      break;
    case 'C':
      set_cursor(row, column + parameter(0, 1));
      break;
    case 'D':
      set_cursor(row, column - parameter(0, 1));
      break;
    case 's':
      console.saved_row = row;
      console.saved_column = column;
      break;
    case 'u':
      set_cursor(console.saved_row, console.saved_column);
      break;
    case 'J': {
      const int mode = console.parameter_count ? console.parameters[0] : 0;
      if (mode == 2) {
        blank(0, 0, Rows - 1, Columns - 1);
        set_cursor(0, 0);  // ANSI.SYS homes the cursor after clearing
      } else if (mode == 0) {
        blank(row, column, row, Columns - 1);
        if (row + 1 < Rows) blank(row + 1, 0, Rows - 1, Columns - 1);
      } else if (mode == 1) {
        if (row > 0) blank(0, 0, row - 1, Columns - 1);
        blank(row, 0, row, column);
      }
      break;
    }
    case 'K': {
      const int mode = console.parameter_count ? console.parameters[0] : 0;
      if (mode == 0) blank(row, column, row, Columns - 1);
      if (mode == 1) blank(row, 0, row, column);
      if (mode == 2) blank(row, 0, row, Columns - 1);
      break;
    }
    case 'm':
      select_graphic_rendition();
      break;
    case 'n':
      if (parameter(0, 0) == 6) report_cursor();
      break;
    default:
      break;  // sequences ANSI.SYS does not know are swallowed
  }
}

void ansi_byte(uint8_t c) {
  switch (console.state) {
    case ParserState::Text:
      if (c == 0x1B)
        console.state = ParserState::Escape;
      else
        put_character(c);
      return;
    case ParserState::Escape:
      if (c == '[') {
        console.state = ParserState::Sequence;
        console.parameter_count = 0;
        console.private_mode = false;
        for (int& p : console.parameters) p = 0;
      } else {
        // Not a sequence: the escape and the byte are shown as they are.
        console.state = ParserState::Text;
        put_character(0x1B);
        if (c == 0x1B)
          console.state = ParserState::Escape;
        else
          put_character(c);
      }
      return;
    case ParserState::Sequence:
      if (c >= '0' && c <= '9') {
        if (console.parameter_count == 0) console.parameter_count = 1;
        int& p = console.parameters[console.parameter_count - 1];
        if (p < 10000) p = p * 10 + (c - '0');
      } else if (c == ';') {
        if (console.parameter_count == 0) console.parameter_count = 1;
        if (console.parameter_count < MaxParameters) ++console.parameter_count;
      } else if ((c == '=' || c == '?') && console.parameter_count == 0) {
        console.private_mode = true;
      } else if (c >= 0x40 && c <= 0x7E) {
        console.state = ParserState::Text;
        run_sequence(static_cast<char>(c));
      } else if (c < 0x20 || c > 0x7E) {
        console.state = ParserState::Text;  // a broken sequence ends; the byte is shown
        put_character(c);
      }
      return;
  }
}

}  // namespace

void console_device_write(uint16_t handle, const uint8_t* data, size_t size) {
  if (!host_stream_is_terminal(HostOutput)) {
    host_stream_write(handle == 2 ? HostError : HostOutput, data, size);
    return;
  }
  console_ansi_write(data, size);
}

void console_ansi_write(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) ansi_byte(data[i]);
}
