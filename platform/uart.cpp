// Emulates the PC's serial ports: National Semiconductor 8250-family UARTs
// (an 8250 with scratch register, or a 16550A with its 16-byte FIFOs) at the
// bases SGT_COM1..SGT_COM4 and SGT_UART_<hex base> map, each wired to an IRQ of
// the 8259s and to a host channel (host_serial.h). Written from the PC16550D
// data sheet's register descriptions and the PC/AT's COM port assignments.
//
// Settings. SGT_COMn=CHANNEL[,OPTION]... for COM1 (3F8h, IRQ 4), COM2 (2F8h,
// IRQ 3), COM3 (3E8h, IRQ 4) and COM4 (2E8h, IRQ 3); SGT_UART_<hex base>=
// CHANNEL,irq=N[,OPTION]... elsewhere. CHANNEL is a device path or fd:N; the
// options, in any order, are read in serial_setting.h. A
// UART is a 16550A unless ",uart=8250" asks for the older part (which then has
// no FIFO; the FIFO control register is ignored and the identification
// register's FIFO bits read 0).
//
// The line. Received bytes are read from the channel at each touch point into
// a queue of up to 4 KB (the host keeps the rest), the first 16 of which are
// the receive FIFO. The line runs at host speed, so the next byte is in the
// receive register as soon as the previous one is read; there are no overruns.
// Transmitted bytes go into a 4 KB transmit queue that is handed to the host
// at touch points, at waits and whenever 1 KB is waiting, so that a
// driver writing one character at a time costs one system call per kilobyte,
// not per character. The transmitter holding register reads empty (THRE)
// while the queue has room and the transmitter empty (TEMT) once the host has
// taken everything; a channel that stops taking output therefore stops the
// driver as a slow line would.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/devices.h"
#include "platform/host_clock.h"
#include "platform/host_process.h"
#include "platform/host_serial.h"
#include "platform/memory.h"
#include "platform/pic.h"
#include "platform/ports.h"
#include "platform/serial_setting.h"
#include "platform/uart_registers.h"

namespace {

constexpr std::array<uint8_t, 4> ReceiveTriggerLevels = {1, 4, 8, 14};

constexpr size_t FifoSize = 16;
constexpr size_t ReceiveQueueLimit = 4096;
constexpr size_t TransmitQueueLimit = 4096;
constexpr size_t TransmitFlushLevel = 1024;

// With SGT_TIMER=fast a wait skips its ticks at once, which leaves a real
// terminal no time to answer a request (the ANSI probe waits 24 ticks for the
// cursor report). So for a while after a UART has sent something and heard
// nothing back, each fast wait still gives the line a few milliseconds of
// real time, ending as soon as input arrives.
constexpr int FastAnswerWaitMilliseconds = 5;
constexpr int64_t FastAnswerWindowMicroseconds = 150000;

struct ComPort {
  const char* setting;
  uint16_t base;
  int irq;
};
constexpr std::array<ComPort, 4> ComPorts = {{
    {"SGT_COM1", 0x3F8, 4},
    {"SGT_COM2", 0x2F8, 3},
    {"SGT_COM3", 0x3E8, 4},
    {"SGT_COM4", 0x2E8, 3},
}};

struct LineCloser {
  void operator()(HostSerial* line) const { host_serial_close(line); }
};

struct Uart {
  uint16_t base = 0;
  int irq = -1;                                  // -1: wired to no IRQ
  bool has_fifo = true;                          // 16550A; false: 8250 with scratch register
  std::unique_ptr<HostSerial, LineCloser> line;  // empty: the channel could not be opened (no carrier)
  int watched_fd = -1;                           // registered with host_watch_input

  uint8_t ier = 0;
  uint8_t lcr = 0x03;  // 8 data bits, no parity, 1 stop bit
  uint8_t mcr = 0;
  uint8_t scratch = 0;
  uint8_t divisor_low = 0x01;
  uint8_t divisor_high = 0x00;
  bool fifo_enabled = false;
  uint8_t trigger_level = 1;
  uint8_t last_received = 0;

  std::deque<uint8_t> receive;         // the FIFO (first 16) and what the host delivered after it
  std::vector<uint8_t> transmit;       // bytes not yet taken by the host
  bool transmitter_interrupt = false;  // THRE interrupt pending (cleared by IIR read or THR write)
  uint8_t modem_deltas = 0;            // MSR bits 0-3
  uint8_t modem_lines = 0;             // MSR bits 4-7 as last read from the channel
  bool interrupt_line = false;         // the UART's INTRPT output, gated by OUT2

  bool awaiting_answer = false;  // sent something since input last arrived
  int64_t last_sent_at = 0;
};

std::vector<Uart> uarts;
bool polling = false;

Uart* uart_at(uint16_t port) {
  for (Uart& u : uarts)
    if (port >= u.base && port < u.base + RegisterCount) return &u;
  return nullptr;
}

size_t fifo_count(const Uart& u) {
  return u.fifo_enabled ? std::min(u.receive.size(), FifoSize) : std::min<size_t>(u.receive.size(), 1);
}

bool transmitter_holding_empty(const Uart& u) { return u.transmit.size() < TransmitQueueLimit; }

uint8_t interrupt_id(const Uart& u) {
  // In priority order: line status (never raised: the line has no errors),
  // received data, transmitter empty, modem status.
  uint8_t id = IirNothingPending;
  if ((u.ier & IerReceivedData) && !u.receive.empty())
    id = u.fifo_enabled && fifo_count(u) < u.trigger_level ? IirCharacterTimeout : IirReceivedData;
  else if ((u.ier & IerTransmitterEmpty) && u.transmitter_interrupt)
    id = IirTransmitterEmpty;
  else if ((u.ier & IerModemStatus) && u.modem_deltas)
    id = IirModemStatus;
  return static_cast<uint8_t>(id | (u.fifo_enabled ? IirFifosEnabled : 0));
}

void update_interrupt_line(Uart& u) {
  const bool active = (u.mcr & McrOut2) && !(interrupt_id(u) & IirNothingPending);
  if (active && !u.interrupt_line && u.irq >= 0) pic_raise(u.irq);
  u.interrupt_line = active;
}

void flush_transmit(Uart& u) {
  if (u.transmit.empty() || !u.line) {
    if (!u.line) u.transmit.clear();  // a dead line takes every byte
    return;
  }
  const size_t taken = host_serial_write(u.line.get(), u.transmit.data(), u.transmit.size());
  if (taken == 0) return;
  u.transmit.erase(u.transmit.begin(), u.transmit.begin() + static_cast<std::ptrdiff_t>(taken));
  u.awaiting_answer = true;
  u.last_sent_at = host_monotonic_microseconds();
}

void read_modem_lines(Uart& u) {
  uint8_t lines = 0;
  if (u.line) {
    const HostModemLines l = host_serial_modem_lines(u.line.get());
    lines = static_cast<uint8_t>((l.cts ? MsrCts : 0) | (l.dsr ? MsrDsr : 0) | (l.ri ? MsrRi : 0) |
                                 (l.dcd ? MsrDcd : 0));
  }
  const uint8_t changed = lines ^ u.modem_lines;
  if (changed & MsrCts) u.modem_deltas |= MsrDeltaCts;
  if (changed & MsrDsr) u.modem_deltas |= MsrDeltaDsr;
  if ((u.modem_lines & MsrRi) && !(lines & MsrRi)) u.modem_deltas |= MsrTrailingEdgeRi;
  if (changed & MsrDcd) u.modem_deltas |= MsrDeltaDcd;
  u.modem_lines = lines;
}

void poll_line(Uart& u) {
  if (!u.line) return;
  flush_transmit(u);
  uint8_t buffer[1024];
  while (u.receive.size() < ReceiveQueueLimit) {
    const size_t room = std::min(sizeof buffer, ReceiveQueueLimit - u.receive.size());
    const size_t n = host_serial_read(u.line.get(), buffer, room);
    if (n == 0) break;
    u.receive.insert(u.receive.end(), buffer, buffer + n);
    u.awaiting_answer = false;
  }
  if (host_serial_hung_up(u.line.get()) && u.watched_fd >= 0) {
    // A hung-up descriptor reports itself ready for ever; waits must not spin on it.
    host_unwatch_input(u.watched_fd);
    u.watched_fd = -1;
  }
  read_modem_lines(u);
}

uint8_t line_status(const Uart& u) {
  return static_cast<uint8_t>((u.receive.empty() ? 0 : LsrDataReady) |
                              (transmitter_holding_empty(u) ? LsrTransmitterHoldingEmpty : 0) |
                              (u.transmit.empty() ? LsrTransmitterEmpty : 0));
}

uint8_t uart_read(uint16_t port) {
  Uart* found = uart_at(port);
  if (!found) return 0xFF;
  Uart& u = *found;
  const uint16_t reg = static_cast<uint16_t>(port - u.base);
  // A driver sending reads the line status and the modem status before every
  // character; neither read changes the interrupt state while no modem line
  // changed, so they are answered first and at once.
  if (reg == RegLineStatus) return line_status(u);
  if (reg == RegModemStatus && u.modem_deltas == 0) return u.modem_lines;
  const bool dlab = u.lcr & LcrDivisorLatchAccess;
  uint8_t value = 0xFF;
  switch (reg) {
    case RegData:
      if (dlab) {
        value = u.divisor_low;
      } else {
        if (!u.receive.empty()) {
          u.last_received = u.receive.front();
          u.receive.pop_front();
        }
        value = u.last_received;
      }
      break;
    case RegInterruptEnable:
      value = dlab ? u.divisor_high : u.ier;
      break;
    case RegInterruptId:
      value = interrupt_id(u);
      if ((value & 0x0F) == IirTransmitterEmpty) u.transmitter_interrupt = false;
      break;
    case RegLineControl:
      value = u.lcr;
      break;
    case RegModemControl:
      value = u.mcr;
      break;
    case RegModemStatus:
      value = static_cast<uint8_t>(u.modem_lines | u.modem_deltas);
      u.modem_deltas = 0;
      break;
    case RegScratch:
      value = u.scratch;
      break;
  }
  update_interrupt_line(u);
  return value;
}

void write_fifo_control(Uart& u, uint8_t value) {
  // The 8250 has no FIFO control register: the write goes nowhere.
  if (!u.has_fifo) return;
  const bool enable = value & FcrEnable;
  // Switching the FIFOs on or off empties them, as does the clear bit. The
  // receive FIFO is the first 16 bytes of the queue; transmitted bytes are on
  // the line once written and are not taken back.
  if (enable != u.fifo_enabled || (enable && (value & FcrClearReceive)))
    u.receive.erase(u.receive.begin(), u.receive.begin() + static_cast<std::ptrdiff_t>(fifo_count(u)));
  u.fifo_enabled = enable;
  if (enable) u.trigger_level = ReceiveTriggerLevels[value >> FcrTriggerShift];
}

void transmit(Uart& u, uint8_t value) {
  // Written over a full holding register, the character is lost.
  if (!transmitter_holding_empty(u)) return;
  u.transmit.push_back(value);
  if (u.transmit.size() >= TransmitFlushLevel) flush_transmit(u);
  // The character moves on at once; the holding register is empty again
  // unless the queue is full.
  u.transmitter_interrupt = transmitter_holding_empty(u);
}

void uart_write(uint16_t port, uint8_t value) {
  Uart* found = uart_at(port);
  if (!found) return;
  Uart& u = *found;
  const bool dlab = u.lcr & LcrDivisorLatchAccess;
  const uint16_t reg = static_cast<uint16_t>(port - u.base);
  if (reg == RegData && !dlab && !(u.ier & IerTransmitterEmpty)) {
    // The character-by-character path: with the THRE interrupt off a
    // transmitted byte cannot change the interrupt line.
    transmit(u, value);
    return;
  }
  switch (reg) {
    case RegData:
      if (dlab)
        u.divisor_low = value;
      else
        transmit(u, value);
      break;
    case RegInterruptEnable:
      if (dlab) {
        u.divisor_high = value;
      } else {
        // Enabling the THRE interrupt while the register is empty raises it.
        if (!(u.ier & IerTransmitterEmpty) && (value & IerTransmitterEmpty))
          u.transmitter_interrupt = transmitter_holding_empty(u);
        u.ier = value & IerWritable;
      }
      break;
    case RegInterruptId:
      write_fifo_control(u, value);
      break;
    case RegLineControl:
      u.lcr = value;
      break;
    case RegModemControl: {
      const uint8_t changed = (value ^ u.mcr) & (McrDtr | McrRts);
      u.mcr = value & McrWritable;
      if (changed && u.line) host_serial_set_lines(u.line.get(), u.mcr & McrDtr, u.mcr & McrRts);
      break;
    }
    case RegScratch:
      u.scratch = value;
      break;
    default:  // LSR and MSR: factory test registers, writes have no effect
      break;
  }
  update_interrupt_line(u);
}

void release_uarts() {
  for (Uart& u : uarts) {
    port_unregister(u.base, RegisterCount);
    if (u.watched_fd >= 0) host_unwatch_input(u.watched_fd);
  }
  uarts.clear();
}

void add_uart(const std::string& setting, uint16_t base, int irq, const SerialSetting& line) {
  if (uart_at(base) || uart_at(static_cast<uint16_t>(base + RegisterCount - 1))) {
    std::fprintf(stderr, "%s: a UART already answers at %04Xh\n", setting.c_str(), base);
    return;
  }
  Uart u;
  u.base = base;
  u.irq = irq;
  u.has_fifo = line.has_fifo;
  std::string error;
  u.line.reset(host_serial_open(line, &error));
  if (!u.line) {
    // The UART is there but its line is dead: no carrier, nothing arrives,
    // whatever is sent is lost.
    std::fprintf(stderr, "%s: %s: %s\n", setting.c_str(), line.channel.c_str(), error.c_str());
  } else {
    if (const uint32_t speed = host_serial_speed(u.line.get()); speed >= 2 && speed <= 115200) {
      const uint32_t divisor = 115200 / speed;
      u.divisor_low = static_cast<uint8_t>(divisor);
      u.divisor_high = static_cast<uint8_t>(divisor >> 8);
    }
    // The board that handed the line over has DTR and RTS up (a modem drops
    // the call without DTR); a driver that saves and restores the modem
    // control register must find them so.
    bool dtr = true, rts = true;
    host_serial_get_lines(u.line.get(), &dtr, &rts);
    u.mcr = static_cast<uint8_t>((dtr ? McrDtr : 0) | (rts ? McrRts : 0));
    u.watched_fd = host_serial_input_fd(u.line.get());
    if (u.watched_fd >= 0) host_watch_input(u.watched_fd);
  }
  read_modem_lines(u);
  u.modem_deltas = 0;
  uarts.push_back(std::move(u));
  port_register(base, RegisterCount, uart_read, uart_write);
}

bool parse_hex_base(const std::string& text, uint16_t* base) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return false;
    value = value * 16 + unsigned(digit);
  }
  *base = static_cast<uint16_t>(value);
  return value != 0;
}

}  // namespace

void uart_start() {
  release_uarts();
  pic_start();
  for (const ComPort& com : ComPorts) {
    const char* value = host_setting(com.setting);
    if (!value || !*value) continue;
    SerialSetting line;
    if (const std::string error = parse_serial_setting(value, &line); !error.empty()) {
      std::fprintf(stderr, "%s: %s\n", com.setting, error.c_str());
      continue;
    }
    add_uart(com.setting, com.base, line.irq >= 0 ? line.irq : com.irq, line);
  }
  for (const auto& [suffix, value] : host_serial_uart_settings()) {
    const std::string setting = "SGT_UART_" + suffix;
    uint16_t base = 0;
    SerialSetting line;
    std::string error = parse_hex_base(suffix, &base) ? parse_serial_setting(value, &line)
                                                      : "the name's end is not a hexadecimal port base";
    if (error.empty() && line.irq < 0) error = "a UART at another base needs irq=N";
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", setting.c_str(), error.c_str());
      continue;
    }
    add_uart(setting, base, line.irq, line);
  }
  // The BIOS lists the UARTs it finds at the four standard bases, each in its
  // own COM slot (a missing COM1 leaves slot 1 at 0 rather than moving COM2 up:
  // the slot is the port number the board software was told).
  for (size_t i = 0; i < ComPorts.size(); ++i) {
    const uint16_t base = uart_at(ComPorts[i].base) && uart_at(ComPorts[i].base)->base == ComPorts[i].base
                              ? ComPorts[i].base
                              : 0;
    set_bda_word(static_cast<uint16_t>(BdaComBases + 2 * i), base);
  }
}

void uart_poll() {
  if (polling) return;  // a handler's port access inside the delivery below
  polling = true;
  for (Uart& u : uarts) {
    poll_line(u);
    update_interrupt_line(u);
  }
  pic_deliver();
  polling = false;
}

void uart_flush() {
  for (Uart& u : uarts) flush_transmit(u);
}

void uart_idle_fast() {
  const int64_t now = host_monotonic_microseconds();
  bool await = false;
  for (Uart& u : uarts) {
    if (!u.line) continue;
    flush_transmit(u);
    // A line that does not take output yet: give it a moment, as a slow
    // line would take one, instead of letting a send time out at once.
    if (!u.transmit.empty()) host_serial_wait_writable(u.line.get(), FastAnswerWaitMilliseconds);
    if (u.awaiting_answer && now - u.last_sent_at < FastAnswerWindowMicroseconds &&
        !host_serial_hung_up(u.line.get()))
      await = true;
  }
  if (await) host_wait_for_input(FastAnswerWaitMilliseconds);
}

void uart_stop() {
  // What the program sent last (the end of a pass) still reaches the caller:
  // the queues are handed over, giving up after a second without progress.
  int64_t progress_at = host_monotonic_microseconds();
  for (;;) {
    bool pending = false;
    for (Uart& u : uarts) {
      const size_t before = u.transmit.size();
      flush_transmit(u);
      if (u.transmit.size() < before) progress_at = host_monotonic_microseconds();
      if (!u.transmit.empty()) {
        pending = true;
        host_serial_wait_writable(u.line.get(), 10);
      }
    }
    if (!pending || host_monotonic_microseconds() - progress_at > 1000000) break;
  }
  release_uarts();
}
