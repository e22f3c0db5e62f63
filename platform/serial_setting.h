// One SGT_COMn or SGT_UART_<base> value, read once into a record: the host
// channel behind an emulated UART and the options that shape the UART and the
// line. Both the UART (irq, uart type) and the line's host seam (utf8,
// telnet) take their part from the same record, so that the options may come
// in any order.
#pragma once
#include <string>
#include <string_view>

struct SerialSetting {
  std::string channel;   // a device path or "fd:N", as the host seam opens it
  int irq = -1;          // irq=N; -1 when not given (the standard port's line)
  bool has_fifo = true;  // a 16550A; false after uart=8250
  bool utf8 = false;     // the caller's screen sent as UTF-8
  bool telnet = false;   // the line is a telnet connection
};

// Reads "CHANNEL[,OPTION]...": the options irq=N (0-15), uart=8250,
// uart=16550a, utf8 and telnet, in any order, each at most once. Options are
// taken off the end up to the first word that is none of them, so a device
// path may itself hold commas. Returns an empty text when the value is sound,
// otherwise what is wrong with it, in words for the operator.
std::string parse_serial_setting(std::string_view value, SerialSetting* setting /* OUT */);
