// Host seam of the UARTs: the channel behind each emulated serial line. A
// channel is a character device (a real serial port, whose modem lines are
// used, or a pty) or an inherited descriptor "fd:N" (a socket or a pty). Only
// this file's implementation talks to termios and the modem-line ioctls.
//
// Every operation is non-blocking: a channel whose other end stops reading
// makes writes accept less, never wait; a hang-up (pty master closed, socket
// shut down, write refused) marks the channel hung up and drops its carrier,
// and never raises SIGPIPE.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/serial_setting.h"

struct HostSerial;  // opaque

// The modem lines as the UART's modem-status register sees them.
struct HostModemLines {
  bool cts = false;  // clear to send
  bool dsr = false;  // data set ready
  bool ri = false;   // ring indicator
  bool dcd = false;  // data carrier detect
};

// Opens the channel a setting names (a device path or "fd:N") with the
// setting's line options: utf8 sends every byte as the UTF-8 form of its code
// page 437 character (callers on ssh and modern telnet clients); telnet
// asks the client for character mode, doubles every FFh sent and strips the
// telnet commands received (so an answer to the ANSI probe arrives as it was
// typed). With utf8 no FFh is ever sent, so there is nothing to double. A tty
// is put into raw mode with its speed and character format left as they are
// (restored at close). Returns nullptr with *error set when it cannot be used.
HostSerial* host_serial_open(const SerialSetting& setting, std::string* error /* OUT */);
// Restores the tty mode and closes the descriptor (an inherited fd:N is
// closed too: the process owns it from here on).
void host_serial_close(HostSerial* serial);

// The descriptor to watch for input; -1 once the channel has hung up.
int host_serial_input_fd(const HostSerial* serial);

// Reads what has arrived, at most max bytes, without waiting. 0 when nothing
// is there (or the channel has hung up).
size_t host_serial_read(HostSerial* serial, uint8_t* buffer, size_t max);
// Writes as much as the host takes now; returns that count. After a hang-up
// every byte is taken and dropped, as a modem without carrier does.
size_t host_serial_write(HostSerial* serial, const uint8_t* data, size_t size);
// Waits up to max_milliseconds until the channel takes output again.
void host_serial_wait_writable(HostSerial* serial, int max_milliseconds);

bool host_serial_hung_up(const HostSerial* serial);
// The modem lines now. A real serial port reports its own; a pty or socket
// has CTS and DSR on, and carrier until the other end hangs up.
HostModemLines host_serial_modem_lines(HostSerial* serial);
// DTR and RTS as a real serial port has them now; false (and both reported
// on) for a pty or socket, whose line is up while it is open.
bool host_serial_get_lines(HostSerial* serial, bool* dtr /* OUT */, bool* rts /* OUT */);
// Drives DTR and RTS of a real serial port; nothing for a pty or socket.
void host_serial_set_lines(HostSerial* serial, bool dtr, bool rts);
// The host's line speed in bits per second, 0 when the channel has none.
uint32_t host_serial_speed(const HostSerial* serial);

// The SGT_UART_<hex base> settings of the environment, as (name suffix, value)
// pairs in environment order: ("2E8", "/dev/ttyS1,irq=5").
std::vector<std::pair<std::string, std::string>> host_serial_uart_settings();
