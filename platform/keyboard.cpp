// Emulates the BIOS keyboard: the type-ahead buffer in the BIOS data area
// (001Ah head, 001Ch tail, 16 words at 001Eh-003Dh) and interrupt 16h, with
// the host terminal (or a pipe on standard input) as the keyboard. Terminal
// key sequences become the PC's scan codes, as the PC/AT technical reference's
// scan code tables give them.
#include "platform/keyboard.h"

#include <cstring>
#include <string>

#include "platform/bios_data.h"
#include "platform/codepage437.h"
#include "platform/devices.h"
#include "platform/host_clock.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/timer.h"

namespace {

constexpr uint16_t BdaShiftFlags = 0x0017;   // byte
constexpr uint16_t BdaBufferStart = 0x0080;  // word: AT BIOS's copy of the buffer bounds
constexpr uint16_t BdaBufferEnd = 0x0082;

// An escape that no further bytes follow within this time is the Esc key.
constexpr int64_t EscapeWaitMicroseconds = 25000;

enum class InputSource { None, Terminal, Pipe };
InputSource source = InputSource::None;
bool input_ended = false;

// Bytes from the host not yet turned into keys (a sequence cut between reads).
std::string pending;
int64_t pending_since = 0;

uint16_t next_slot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= BdaKeyboardBufferEnd ? BdaKeyboardBuffer : offset;
}

bool buffer_empty() { return bda_word(BdaKeyboardHead) == bda_word(BdaKeyboardTail); }
bool buffer_full() { return next_slot(bda_word(BdaKeyboardTail)) == bda_word(BdaKeyboardHead); }

// The BIOS keeps one slot free so that head == tail means empty: 15 keys fit.
bool store_key(uint16_t key) {
  const uint16_t tail = bda_word(BdaKeyboardTail);
  const uint16_t next = next_slot(tail);
  if (next == bda_word(BdaKeyboardHead)) return false;
  set_bda_word(tail, key);
  set_bda_word(BdaKeyboardTail, next);
  return true;
}

uint16_t key(uint8_t scan, uint8_t character) { return static_cast<uint16_t>(scan << 8 | character); }

// Scan codes of the main keys by the ASCII character they type (US layout);
// 0 where no key types it.
uint8_t scan_code_of(uint8_t c) {
  static constexpr char Rows[][14] = {
      "1234567890-=",  // scan 02h-0Dh
      "qwertyuiop[]",  // 10h-1Bh
      "asdfghjkl;'`",  // 1Eh-29h
      "\\zxcvbnm,./",  // 2Bh-35h
  };
  static constexpr char ShiftedRows[][14] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  static constexpr uint8_t RowStart[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  if (c == 0) return 0;
  for (int r = 0; r < 4; ++r) {
    const char* row = Rows[r];
    const char* p = std::strchr(row, c);
    if (!p) {
      row = ShiftedRows[r];
      p = std::strchr(row, c);
    }
    if (p) return static_cast<uint8_t>(RowStart[r] + (p - row));
  }
  return 0;
}

// One byte typed as itself: characters, Enter, Backspace, Tab, Esc, Ctrl+letter.
uint16_t plain_key(uint8_t c) {
  switch (c) {
    case 0x1B:
      return key(0x01, 0x1B);
    case 0x0D:
      return key(0x1C, 0x0D);
    case 0x0A:
      return key(0x1C, 0x0A);  // Ctrl+Enter
    case 0x09:
      return key(0x0F, 0x09);
    case 0x08:
    case 0x7F:
      return key(0x0E, 0x08);  // terminals send DEL or BS for Backspace
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) return key(scan_code_of(static_cast<uint8_t>('a' + c - 1)), c);
  return key(scan_code_of(c), c);
}

uint16_t alt_key(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return key(scan_code_of(c), 0);
  if (c >= '1' && c <= '9') return key(static_cast<uint8_t>(0x78 + c - '1'), 0);
  if (c == '0') return key(0x81, 0);
  return 0;
}

// Function keys F1-F12 without and with Shift, Ctrl, Alt.
uint8_t function_key_scan(int number, int modifier) {
  if (number <= 10) {
    static constexpr uint8_t Base[] = {0x3B, 0x54, 0x5E, 0x68};
    return static_cast<uint8_t>(Base[modifier] + number - 1);
  }
  static constexpr uint8_t Base11[] = {0x85, 0x87, 0x89, 0x8B};
  return static_cast<uint8_t>(Base11[modifier] + number - 11);
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...) to 0 none, 1
// Shift, 2 Ctrl, 3 Alt.
int modifier_of(int parameter) {
  if (parameter < 2) return 0;
  const int bits = parameter - 1;
  if (bits & 4) return 2;
  if (bits & 2) return 3;
  if (bits & 1) return 1;
  return 0;
}

// The key of a cursor-block key by the final letter of its sequence.
uint8_t cursor_letter_scan(char letter) {
  switch (letter) {
    case 'A':
      return 0x48;  // Up
    case 'B':
      return 0x50;  // Down
    case 'C':
      return 0x4D;  // Right
    case 'D':
      return 0x4B;  // Left
    case 'H':
      return 0x47;  // Home
    case 'F':
      return 0x4F;  // End
    default:
      return 0;
  }
}

// "ESC [ n ~" keys.
uint16_t tilde_key(int n, int modifier) {
  switch (n) {
    case 1:
    case 7:
      return key(0x47, 0);  // Home
    case 2:
      return key(0x52, 0);  // Ins
    case 3:
      return key(0x53, 0);  // Del
    case 4:
    case 8:
      return key(0x4F, 0);  // End
    case 5:
      return key(0x49, 0);  // PgUp
    case 6:
      return key(0x51, 0);  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key(function_key_scan(n - 10, modifier), 0);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key(function_key_scan(n - 11, modifier), 0);
    case 23:
    case 24:
      return key(function_key_scan(n - 12, modifier), 0);
    default:
      return 0;
  }
}

enum class Parse { Key, Incomplete, Unknown };

// Parses one key from the front of text. *used gets the bytes taken.
Parse parse_escape(const std::string& text, uint16_t* out, size_t* used) {
  // text[0] is ESC.
  if (text.size() < 2) return Parse::Incomplete;
  const char second = text[1];
  if (second == 'O') {
    if (text.size() < 3) return Parse::Incomplete;
    *used = 3;
    const char c = text[2];
    if (c >= 'P' && c <= 'S') {
      *out = key(function_key_scan(c - 'P' + 1, 0), 0);
      return Parse::Key;
    }
    if (const uint8_t scan = cursor_letter_scan(c)) {
      *out = key(scan, 0);
      return Parse::Key;
    }
    return Parse::Unknown;
  }
  if (second == '[') {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (text.size() >= 3 && text[2] == '[') {
      if (text.size() < 4) return Parse::Incomplete;
      *used = 4;
      if (text[3] >= 'A' && text[3] <= 'E') {
        *out = key(function_key_scan(text[3] - 'A' + 1, 0), 0);
        return Parse::Key;
      }
      return Parse::Unknown;
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    size_t i = 2;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        if (count == 0) count = 1;
        if (count <= 4 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (c - '0');
      } else if (c == ';') {
        if (count == 0) count = 1;
        ++count;
      } else {
        break;
      }
    }
    if (i >= text.size()) return i > 16 ? (*used = i, Parse::Unknown) : Parse::Incomplete;
    *used = i + 1;
    const char final = text[i];
    const int modifier = count >= 2 ? modifier_of(params[1]) : 0;
    if (final == '~') {
      *out = tilde_key(params[0], modifier);
      return *out ? Parse::Key : Parse::Unknown;
    }
    if (final == 'Z') {
      *out = key(0x0F, 0);  // Shift+Tab
      return Parse::Key;
    }
    if (final >= 'P' && final <= 'S') {  // xterm's modified F1-F4: ESC [ 1 ; m P
      *out = key(function_key_scan(final - 'P' + 1, modifier), 0);
      return Parse::Key;
    }
    if (const uint8_t scan = cursor_letter_scan(final)) {
      *out = key(scan, 0);
      return Parse::Key;
    }
    return Parse::Unknown;
  }
  // ESC and a character: Alt with that key; ESC ESC is Esc twice.
  if (second == '\x1b') {
    *used = 1;
    *out = plain_key(0x1B);
    return Parse::Key;
  }
  *used = 2;
  *out = alt_key(static_cast<uint8_t>(second));
  return *out ? Parse::Key : Parse::Unknown;
}

// Turns the pending bytes into keys; leaves an incomplete sequence pending
// unless it has waited long enough to be taken as typed. While the type-ahead
// is full the rest stays pending: a terminal delivers a pasted line or a
// burst of typing at once, faster than a PC keyboard could, and none of it is
// lost; it enters as the program takes keys.
void convert_pending(bool flush) {
  while (!pending.empty() && !buffer_full()) {
    const uint8_t first = static_cast<uint8_t>(pending[0]);
    uint16_t k = 0;
    size_t used = 1;
    if (first == 0x1B) {
      const Parse p = parse_escape(pending, &k, &used);
      if (p == Parse::Incomplete) {
        if (!flush) return;
        k = plain_key(0x1B);
        used = 1;
      } else if (p == Parse::Unknown) {
        k = 0;  // a sequence of a key the PC does not have: dropped
      }
    } else if (first >= 0x80) {
      // A character typed in UTF-8 enters as its code page 437 code with no
      // scan code, as Alt+keypad entry would give it.
      int32_t c = utf8_decode(pending, &used);
      if (used == 0) {
        if (!flush) return;
        used = pending.size();
        c = -1;
      }
      const int code = c < 0 ? -1 : unicode_to_cp437(uint32_t(c));
      k = code < 0 ? 0 : key(0, static_cast<uint8_t>(code));
    } else {
      k = plain_key(first);
    }
    pending.erase(0, used);
    if (k) store_key(k);
  }
}

// Bytes waiting to become keys, at most: beyond it the host keeps the rest
// (the terminal's or pipe's own buffer) until the program takes keys.
constexpr size_t MaxPendingBytes = 256;

void read_host_input() {
  if (source == InputSource::None || input_ended || pending.size() >= MaxPendingBytes) return;
  uint8_t buffer[256];
  bool ended = false;
  const size_t n = host_stream_read_available(buffer, sizeof buffer, &ended);
  if (n > 0) keyboard_host_input(std::string_view(reinterpret_cast<char*>(buffer), n));
  if (ended) {
    input_ended = true;
    host_unwatch_input(HostInput);
    convert_pending(true);
  }
}

}  // namespace

void keyboard_host_input(std::string_view bytes) {
  pending_since = host_monotonic_microseconds();  // the wait runs from the last byte
  pending.append(bytes);
  convert_pending(false);
}

void keyboard_poll() {
  read_host_input();
  if (!pending.empty())
    convert_pending(host_monotonic_microseconds() - pending_since >= EscapeWaitMicroseconds);
}

void keyboard_int16(Registers& regs) {
  const uint8_t function = reg_high(regs.ax);
  switch (function) {
    case 0x00:
    case 0x10:
      machine_poll();
      while (buffer_empty()) {
        machine_idle();
        // A fast timer does not sleep in machine_idle; a key can only come
        // from the host, so wait for it there instead of spinning.
        if (timer_fast()) host_wait_for_input(10);
      }
      {
        const uint16_t head = bda_word(BdaKeyboardHead);
        regs.ax = bda_word(head);
        set_bda_word(BdaKeyboardHead, next_slot(head));
      }
      break;
    case 0x01:
    case 0x11:
      machine_poll();
      if (buffer_empty()) {
        regs.flags |= ZeroFlag;
      } else {
        regs.flags &= static_cast<uint16_t>(~ZeroFlag);
        regs.ax = bda_word(bda_word(BdaKeyboardHead));
      }
      break;
    case 0x02:
    case 0x12:
      set_reg_low(regs.ax, bda_byte(BdaShiftFlags));
      break;
    case 0x05:
      set_reg_low(regs.ax, store_key(regs.cx) ? 0 : 1);
      break;
    default:
      break;
  }
}

void keyboard_start() {
  set_bda_word(BdaKeyboardHead, BdaKeyboardBuffer);
  set_bda_word(BdaKeyboardTail, BdaKeyboardBuffer);
  set_bda_word(BdaBufferStart, BdaKeyboardBuffer);
  set_bda_word(BdaBufferEnd, BdaKeyboardBufferEnd);
  real_write_byte(BiosDataSegment, BdaShiftFlags, 0);
  pending.clear();
  input_ended = false;
  install_builtin_vector(0x16, keyboard_int16);
  // Keys come from a terminal in raw mode, or from a pipe (a test's script of
  // keys); a file or /dev/null on standard input is no keyboard.
  if (host_terminal_raw_input())
    source = InputSource::Terminal;
  else if (host_input_is_pipe())
    source = InputSource::Pipe;
  else
    source = InputSource::None;
  if (source != InputSource::None) host_watch_input(HostInput);
}

void keyboard_stop() {
  if (source == InputSource::Terminal) host_terminal_restore_input();
  if (source != InputSource::None) host_unwatch_input(HostInput);
  source = InputSource::None;
}
