// Reads the value of a serial line's setting into its record.
#include "platform/serial_setting.h"

namespace {

// Applies one option word; false when the word is not an option at all (it
// then belongs to the channel). *error is set for an option with a bad value
// or one given twice.
bool take_option(std::string_view word, SerialSetting* s, unsigned* seen, std::string* error) {
  enum : unsigned { Irq = 1, UartType = 2, Utf8 = 4, Telnet = 8 };
  auto once = [&](unsigned bit, std::string_view name) {
    if ((*seen & bit) && error->empty()) *error = std::string(name) + " is given twice";
    *seen |= bit;
  };
  if (word.substr(0, 4) == "irq=") {
    once(Irq, "irq=");
    const std::string_view digits = word.substr(4);
    int n = 0;
    bool sound = !digits.empty() && digits.size() <= 2;
    for (char c : digits) {
      if (c < '0' || c > '9') sound = false;
      n = n * 10 + (c - '0');
    }
    if (sound && n <= 15)
      s->irq = n;
    else if (error->empty())
      *error = "irq= takes an interrupt line from 0 to 15, not \"" + std::string(digits) + "\"";
    return true;
  }
  if (word == "uart=8250" || word == "uart=16550a" || word == "uart=16550A") {
    once(UartType, "uart=");
    s->has_fifo = word != "uart=8250";
    return true;
  }
  if (word == "utf8") {
    once(Utf8, "utf8");
    s->utf8 = true;
    return true;
  }
  if (word == "telnet") {
    once(Telnet, "telnet");
    s->telnet = true;
    return true;
  }
  return false;
}

}  // namespace

std::string parse_serial_setting(std::string_view value, SerialSetting* setting) {
  SerialSetting s;
  unsigned seen = 0;
  std::string error;
  for (;;) {
    const size_t comma = value.rfind(',');
    if (comma == std::string_view::npos) break;
    if (!take_option(value.substr(comma + 1), &s, &seen, &error)) break;
    value = value.substr(0, comma);
  }
  if (!error.empty()) return error;
  if (value.empty()) return "no channel before the options (a device path or fd:N)";
  // A descriptor's name never holds a comma, so what is left after one is a
  // word that is no option (a device path may hold commas and keeps them).
  if (value.substr(0, 3) == "fd:")
    if (const size_t comma = value.rfind(','); comma != std::string_view::npos)
      return "\"" + std::string(value.substr(comma + 1)) +
             "\" is not an option (irq=N, uart=8250, uart=16550a, utf8, telnet)";
  s.channel = std::string(value);
  *setting = s;
  return {};
}
