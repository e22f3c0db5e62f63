// The caller's serial line: an interrupt-driven driver for 8250-family UARTs
// (receive ring buffer filled by the IRQ handler, polled character-by-character
// sending with CTS/RTS or XON/XOFF flow control) and SIFTGATE's operations on it.
#include "tester/callerio/serial.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/timer.h"

namespace {

// UART registers, offsets from the base.
constexpr int RegData = 0;
constexpr int RegInterruptEnable = 1;
constexpr int RegInterruptId = 2;  // IIR read, FCR write
constexpr int RegLineControl = 3;
constexpr int RegModemControl = 4;
constexpr int RegLineStatus = 5;
constexpr int RegModemStatus = 6;
constexpr int RegScratch = 7;

constexpr uint8_t IerReceivedData = 0x01;
constexpr uint8_t IirNothingPending = 0x01;
// Bits 1-2 of the identification: 2 = received data. In FIFO mode the
// character time-out (0Ch) reports data below the trigger level the same way.
constexpr uint8_t IirCauseBits = 0x06;
constexpr uint8_t IirReceivedData = 0x04;
constexpr uint8_t IirFifoBits = 0xC0;
// If any of these bits reads as set, uart_type_at reports no usable UART.
constexpr uint8_t IirReservedBits = 0x30;
constexpr uint8_t FcrEnable = 0x01;
constexpr uint8_t LcrDivisorLatchAccess = 0x80;
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t McrRts = 0x02;
// DTR, RTS and OUT2 together (01h + 02h + 08h). On PC hardware OUT2 gates the UART's interrupt
// line, so without it no receive interrupt reaches the controller.
constexpr uint8_t McrDtrRtsOut2 = 0x0B;
constexpr uint8_t LsrDataReady = 0x01;
constexpr uint8_t LsrTransmitterHoldingEmpty = 0x20;
constexpr uint8_t MsrCts = 0x10;
constexpr uint8_t MsrDcd = 0x80;

constexpr uint16_t PortMasterCommand = 0x20;
constexpr uint16_t PortMasterMask = 0x21;
constexpr uint16_t PortSlaveCommand = 0xA0;
constexpr uint16_t PortSlaveMask = 0xA1;
constexpr uint8_t EndOfInterrupt = 0x20;

constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;

constexpr int BufferSize = 512;
// 448 bytes. The 449th waiting byte triggers stop_flow, which leaves 63 free slots for what the
// sender still transmits before it reacts.
constexpr int HighWaterMark = BufferSize - 64;
// Kept far below the high mark so that flow isn't switched on and off around a single level.
constexpr int LowWaterMark = 32;
// About five seconds at the PC's usual 18.2 ticks per second.
constexpr uint32_t SendTimeoutTicks = 90;

constexpr int ErrorInUse = 52;
constexpr int ErrorInvalid = -1;
constexpr int ErrorNoUart = 54;
constexpr int ErrorNoMemory = 7;
constexpr int ErrorTimeout = 24;
constexpr int ErrorEmpty = 62;

enum FlowMode : int16_t { FlowNone = 0, FlowCtsRts = 1, FlowXonXoff = 2 };

// One port's state. The interrupt handler alone writes write_index and
// increases count; the reader alone moves read_index and decreases count, with
// interrupts disabled for that update. paused and flow_stopped are shared the
// same way.
struct PortControlBlock {
  bool open = false;
  bool overflow = false;              // a byte arrived with the buffer full
  std::unique_ptr<uint8_t[]> buffer;  // receive ring, BufferSize bytes, from open to close
  int16_t block_number = 0;           // 1..4
  uint8_t vector = 0;                 // the IRQ's interrupt vector
  int irq = 0;
  int write_index = 0;  // next free slot (handler only)
  int read_index = 0;   // next unread slot (reader only)
  int count = 0;        // bytes waiting
  int size = BufferSize;
  FlowMode flow_mode = FlowNone;
  bool flow_stopped = false;  // RTS dropped or XOFF sent by us
  bool paused = false;        // XOFF received (XON/XOFF mode)
  uint16_t data = 0, interrupt_enable = 0, interrupt_id = 0, line_control = 0, modem_control = 0,
           line_status = 0, modem_status = 0;  // register addresses
  int high_water = HighWaterMark;
  int low_water = LowWaterMark;
  InterruptHandler saved_vector = nullptr;  // found at open
  uint8_t saved_pic_mask = 0;               // the controller's mask register found at open
  uint8_t saved_ier = 0, saved_lcr = 0, saved_mcr = 0;
  bool suspended = false;          // serial_suspend masked the IRQ
  bool suspend_unmask = false;     // the IRQ was unmasked when suspended
  bool suspend_raise_rts = false;  // RTS was on when suspended
};

std::array<PortControlBlock, 4> blocks;
std::array<bool, 4> irq_in_use{};  // per block: its IRQ is taken
int current_block = 0;             // index into blocks
// Stays at the unsent character when serial_send times out, so the next call goes on from there;
// it returns to 1 once a text has been sent completely.
int send_position = 1;             // 1-based, driver-wide
int error_word = 0;
bool close_registered = false;

PortControlBlock& current() { return blocks[current_block]; }

// True when the block is open; otherwise ErrorInUse goes to the error word.
bool require_open(const PortControlBlock& b) {
  if (!b.open) error_word = ErrorInUse;
  return b.open;
}

// IRQs 1-7 use vectors 09h-0Fh and belong to the master controller; IRQs 10-15 use 72h-77h and
// belong to the slave.
uint16_t mask_port(const PortControlBlock& b) { return b.vector < 0x10 ? PortMasterMask : PortSlaveMask; }
// Each controller has eight lines, so IRQ 4 gives 10h in the master's mask and IRQ 10 gives 04h in
// the slave's.
uint8_t mask_bit(const PortControlBlock& b) { return static_cast<uint8_t>(1u << (b.irq & 7)); }

// The UART test: the divisor latch must keep 30h, and the data register must
// not read back 30h once the latch is switched away. Everything touched is put
// back.
bool uart_answers(uint16_t base) {
  const uint16_t lcr = static_cast<uint16_t>(base + RegLineControl);
  const bool interrupts = cpu_interrupts_enabled();
  // While the latch bit is set, the data port addresses the divisor; an interrupt handler reading
  // it then would get divisor bits instead of a received byte.
  cpu_disable_interrupts();
  const uint8_t saved_lcr = port_in(lcr);
  port_out(lcr, static_cast<uint8_t>(saved_lcr | LcrDivisorLatchAccess));
  const uint8_t saved_divisor = port_in(base);
  port_out(base, 0x30);
  bool present = port_in(base) == 0x30;
  port_out(lcr, static_cast<uint8_t>(saved_lcr & ~LcrDivisorLatchAccess));
  if (present) {
    // Discards a byte that may be waiting in the receiver, so that a received 30h isn't mistaken
    // for the test value.
    port_in(base);
    if (port_in(base) == 0x30) present = false;
  }
  // The divisor's low byte is reachable only through the latch, so it is switched in once more
  // before the original line control value goes back.
  port_out(lcr, static_cast<uint8_t>(saved_lcr | LcrDivisorLatchAccess));
  port_out(base, saved_divisor);
  port_out(lcr, saved_lcr);
  if (interrupts) cpu_enable_interrupts();
  return present;
}

// Returns -1 for no usable UART, 0 without a working scratch register, 1 when enabling the FIFO
// shows no FIFO bits, otherwise the two FIFO bits as a number (C0h gives 3). A FIFO that is found
// is left switched off, so it must be enabled after this probe, as serial_set_fifo does.
int uart_type_at(uint16_t base) {
  if (!uart_answers(base)) return -1;
  const uint16_t scratch = static_cast<uint16_t>(base + RegScratch);
  const uint16_t iir = static_cast<uint16_t>(base + RegInterruptId);
  const uint8_t saved_scratch = port_in(scratch);
  port_out(scratch, 0x2A);
  const bool has_scratch = port_in(scratch) == 0x2A;
  port_out(scratch, saved_scratch);
  if (!has_scratch) return 0;
  if (port_in(iir) & IirReservedBits) return -1;
  port_out(iir, FcrEnable);
  const uint8_t fifo = port_in(iir) & IirFifoBits;
  if (fifo == 0) return 1;
  port_out(iir, 0);
  return fifo >> 6;
}

void send_flow_byte(const PortControlBlock& b, uint8_t byte) {
  if (port_in(b.line_status) & LsrTransmitterHoldingEmpty) port_out(b.data, byte);
}

// Runs inside the interrupt handler, and again for each further byte stored while the count is
// above the high mark.
void stop_flow(PortControlBlock& b) {
  b.flow_stopped = true;
  if (b.flow_mode == FlowXonXoff)
    send_flow_byte(b, Xoff);
  else
    port_out(b.modem_control, static_cast<uint8_t>(port_in(b.modem_control) & ~McrRts));
}

void resume_flow(PortControlBlock& b) {
  if (b.flow_mode == FlowXonXoff)
    send_flow_byte(b, Xon);
  else
    port_out(b.modem_control, static_cast<uint8_t>(port_in(b.modem_control) | McrRts));
  b.flow_stopped = false;
}

// In XON/XOFF mode an XOFF is swallowed and pauses sending, and an XON is swallowed only while
// paused; an XON that arrives when nothing is paused is stored as data. Any other byte also ends
// the pause and is stored.
void store_received(PortControlBlock& b, uint8_t byte) {
  if (b.flow_mode == FlowXonXoff) {
    if (byte == Xoff) {
      b.paused = true;
      return;
    }
    if (b.paused && byte == Xon) {
      b.paused = false;
      return;
    }
    b.paused = false;
  }
  // With the ring full the new byte is dropped and the older ones are kept; the flag stays set
  // until the block is opened again.
  if (b.count == b.size) {
    b.overflow = true;
    return;
  }
  b.buffer[b.write_index] = byte;
  b.write_index = (b.write_index + 1) % b.size;
  ++b.count;
  if (b.flow_mode != FlowNone && b.count > b.high_water) stop_flow(b);
}

void receive_interrupt(int index) {
  PortControlBlock& b = blocks[index];
  // Lets other interrupts, such as the timer, run during the receive loop. The interrupt
  // controller holds back this same IRQ until the end-of-interrupt command below.
  cpu_enable_interrupts();
  // serial_close clears open before it frees the buffer, so this test keeps a late interrupt from
  // storing into released memory.
  if (b.open) {
    const uint8_t id = port_in(b.interrupt_id);
    if (!(id & IirNothingPending) && (id & IirCauseBits) == IirReceivedData) {
      // Drains everything the UART holds, since with a FIFO one interrupt can stand for several
      // bytes.
      do {
        store_received(b, port_in(b.data));
      } while (port_in(b.line_status) & LsrDataReady);
    }
  }
  // Interrupts from the slave controller pass through the master too, so both need the command. It
  // is sent even when nothing was stored, otherwise this IRQ and those of lower priority would
  // stay blocked.
  if (b.vector > 0x10) port_out(PortSlaveCommand, EndOfInterrupt);
  port_out(PortMasterCommand, EndOfInterrupt);
}

// A handler receives only the registers, so each block has its own entry point that supplies its
// index.
void receive_interrupt_1(Registers&) { receive_interrupt(0); }
void receive_interrupt_2(Registers&) { receive_interrupt(1); }
void receive_interrupt_3(Registers&) { receive_interrupt(2); }
void receive_interrupt_4(Registers&) { receive_interrupt(3); }
constexpr std::array<InterruptHandler, 4> ReceiveHandlers = {receive_interrupt_1, receive_interrupt_2,
                                                             receive_interrupt_3, receive_interrupt_4};

// Releases what an open took before it failed (the interrupt claim, the
// buffer), on an error there.
void fail_open(PortControlBlock& b, int error) {
  b.open = false;
  irq_in_use[current_block] = false;
  b.buffer.reset();
  error_word = error;
}

// Waits until ready() holds; false when the time-out ran out first. The tick
// count is noted when the first wait of a character begins (a ready
// transmitter costs no clock read) and counts for all of its waits.
template <typename Ready>
bool wait_until(Ready ready, uint32_t* noted_at, bool* noted) {
  while (!ready()) {
    if (!*noted) {
      *noted_at = bios_ticks();
      *noted = true;
    }
    // A limit of 0 would mean waiting without end.
    if (SendTimeoutTicks != 0 && bios_ticks_since(*noted_at) >= SendTimeoutTicks) return false;
    machine_idle();
  }
  return true;
}

}  // namespace

// An invalid number leaves the previous selection in place. A valid one doesn't clear the error
// word.
void serial_select_block(int block) {
  if (block < 1 || block > 4) {
    error_word = ErrorInvalid;
    return;
  }
  current_block = block - 1;
}

// Opens the current block: claims the IRQ, tests for a UART, allocates the ring, saves the old
// hardware state and only then lets interrupts in. Success shows as error word 0; flow control
// starts as none and has to be chosen afterwards.
void serial_open(int base, int irq) {
  error_word = 0;
  PortControlBlock& b = current();
  if (b.open) {
    error_word = ErrorInUse;
    return;
  }
  if (irq < 1 || irq > 15 || irq == 8 || irq == 9) {
    fail_open(b, ErrorInvalid);
    return;
  }
  // Each IRQ has one vector and so one handler, which serves a single block; two blocks therefore
  // can't share an IRQ.
  for (size_t other = 0; other < blocks.size(); ++other) {
    if (int(other) != current_block && irq_in_use[other] && blocks[other].irq == irq) {
      fail_open(b, ErrorInUse);
      return;
    }
  }
  irq_in_use[current_block] = true;
  b.irq = irq;
  b.block_number = static_cast<int16_t>(current_block + 1);
  // IRQ 4 becomes 0Ch, IRQ 10 becomes 72h.
  b.vector = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);

  if (base == 0) {
    fail_open(b, ErrorInvalid);
    return;
  }
  const uint16_t port = static_cast<uint16_t>(base);
  if (!uart_answers(port)) {
    fail_open(b, ErrorNoUart);
    return;
  }
  b.data = static_cast<uint16_t>(port + RegData);
  b.interrupt_enable = static_cast<uint16_t>(port + RegInterruptEnable);
  b.interrupt_id = static_cast<uint16_t>(port + RegInterruptId);
  b.line_control = static_cast<uint16_t>(port + RegLineControl);
  b.modem_control = static_cast<uint16_t>(port + RegModemControl);
  b.line_status = static_cast<uint16_t>(port + RegLineStatus);
  b.modem_status = static_cast<uint16_t>(port + RegModemStatus);
  b.buffer.reset(new (std::nothrow) uint8_t[BufferSize]);
  if (!b.buffer) {
    fail_open(b, ErrorNoMemory);
    return;
  }
  b.size = BufferSize;
  b.high_water = HighWaterMark;
  b.low_water = LowWaterMark;
  b.flow_mode = FlowNone;
  b.flow_stopped = false;
  b.paused = false;
  b.suspended = false;

  // Taken before anything is reprogrammed; serial_close writes these values back.
  b.saved_ier = port_in(b.interrupt_enable);
  b.saved_lcr = port_in(b.line_control);
  b.saved_mcr = port_in(b.modem_control);
  b.open = true;
  b.write_index = b.read_index = b.count = 0;
  b.overflow = false;

  // The ring and its indexes are ready by now, and the vector is in place before the IRQ is
  // unmasked, so the first interrupt finds a working handler.
  b.saved_vector = get_vector(b.vector);
  set_vector(b.vector, ReceiveHandlers[current_block]);

  cpu_disable_interrupts();
  port_out(b.modem_control, McrDtrRtsOut2);
  // These two reads are made for their effect: they clear old line errors and a leftover byte
  // before receive interrupts are enabled.
  port_in(b.line_status);
  port_in(b.data);
  b.saved_pic_mask = port_in(mask_port(b));
  // A cleared bit in the mask register lets the IRQ through.
  port_out(mask_port(b), static_cast<uint8_t>(b.saved_pic_mask & ~mask_bit(b)));
  port_out(b.interrupt_enable, IerReceivedData);
  cpu_enable_interrupts();

  if (!close_registered) {
    machine_at_exit(serial_close_all);
    close_registered = true;
  }
}

// Only the first letter counts, in either case, so "CTS" selects CTS/RTS. An empty or unknown mode
// sets ErrorInvalid and keeps the current one.
void serial_set_flow(const std::string& mode) {
  error_word = 0;
  PortControlBlock& b = current();
  if (!require_open(b)) return;
  switch (mode.empty() ? '\0' : upper_case_letter(mode[0])) {
    case 'N':
      b.flow_mode = FlowNone;
      break;
    case 'C':
    case 'R':
      b.flow_mode = FlowCtsRts;
      break;
    case 'X':
      b.flow_mode = FlowXonXoff;
      break;
    default:
      error_word = ErrorInvalid;
      break;
  }
}

void serial_set_dtr(int on) {
  error_word = 0;
  PortControlBlock& b = current();
  if (!require_open(b)) return;
  const uint8_t mcr = port_in(b.modem_control);
  port_out(b.modem_control, static_cast<uint8_t>(on ? mcr | McrDtr : mcr & ~McrDtr));
}

void serial_set_fifo(int level) {
  error_word = 0;
  PortControlBlock& b = current();
  if (!require_open(b)) return;
  if (uart_type_at(b.data) != 3) {
    error_word = ErrorInvalid;
    return;
  }
  // Bits 6-7 select the trigger level: 8 * 16 = 80h, and with the enable bit 81h is written; level
  // 14 gives E0h, cut to C0h, and so C1h.
  port_out(b.interrupt_id, static_cast<uint8_t>(((level * 16) & 0xC0) | FcrEnable));
}

// Returns 1 when the whole text has gone out, 0 when the block isn't open and -1 on a time-out.
int serial_send(const std::string& text) {
  error_word = 0;
  PortControlBlock& b = current();
  if (!require_open(b)) return 0;
  if (text.empty()) return 1;
  // A kept position beyond the end of this text can't belong to it, so sending starts at the first
  // character.
  if (int(text.size()) < send_position) send_position = 1;
  for (; send_position <= int(text.size()); ++send_position) {
    // The time limit is per character: both waits below share one start time, and the next
    // character gets a fresh one.
    bool noted = false;
    uint32_t noted_at = 0;
    const bool ready =
        wait_until([&] { return (port_in(b.line_status) & LsrTransmitterHoldingEmpty) != 0; }, &noted_at,
                   &noted) &&
        (b.flow_mode == FlowCtsRts
             ? wait_until([&] { return (port_in(b.modem_status) & MsrCts) != 0; }, &noted_at, &noted)
             : wait_until([&] { return !b.paused; }, &noted_at, &noted));
    if (!ready) {
      error_word = ErrorTimeout;
      return -1;
    }
    port_out(b.data, static_cast<uint8_t>(text[size_t(send_position) - 1]));
  }
  send_position = 1;
  return 1;
}

int serial_waiting() {
  PortControlBlock& b = current();
  if (!require_open(b)) return 0;
  return b.count;
}

std::string serial_read(int n) {
  error_word = 0;
  std::string result;
  PortControlBlock& b = current();
  if (!require_open(b)) return result;
  if (b.count == 0) {
    error_word = ErrorEmpty;
    return result;
  }
  // Tested after the empty check, so asking for 0 bytes from an empty ring still reports
  // ErrorEmpty.
  if (n <= 0) return result;
  const int taken = std::min(n, b.count);
  // The data may wrap round the end of the ring. With read_index 500 and 20 bytes taken, 12 come
  // from the end and 8 from the start, and read_index becomes 520 % 512 = 8.
  const int first = std::min(taken, b.size - b.read_index);
  result.append(reinterpret_cast<const char*>(&b.buffer[b.read_index]), size_t(first));
  result.append(reinterpret_cast<const char*>(&b.buffer[0]), size_t(taken - first));
  b.read_index = (b.read_index + taken) % b.size;
  // The handler increments count too; an interrupt in the middle of this subtraction could lose
  // its increment.
  cpu_disable_interrupts();
  b.count -= taken;
  cpu_enable_interrupts();
  // Reading is what lets the sender go on: once stopped, it stays so until the ring is down to the
  // low mark.
  if (b.flow_mode != FlowNone && b.flow_stopped && b.count <= b.low_water) resume_flow(b);
  return result;
}

// Returns -1 with carrier and 0 without, or when the block isn't open.
int serial_carrier() {
  PortControlBlock& b = current();
  if (!require_open(b)) return 0;
  return (port_in(b.modem_status) & MsrDcd) ? -1 : 0;
}

void serial_close() {
  PortControlBlock& b = current();
  if (!b.open) {
    error_word = 0;
    return;
  }
  b.open = false;
  irq_in_use[current_block] = false;
  b.buffer.reset();
  cpu_disable_interrupts();
  const uint8_t mask = port_in(mask_port(b));
  // Puts back only this IRQ's bit as found at open; the other bits keep their present values,
  // since other devices may have changed them meanwhile.
  port_out(mask_port(b), static_cast<uint8_t>((mask & ~mask_bit(b)) | (b.saved_pic_mask & mask_bit(b))));
  port_out(b.interrupt_enable, b.saved_ier);
  port_out(b.line_control, b.saved_lcr);
  port_out(b.modem_control, b.saved_mcr);
  cpu_enable_interrupts();
  set_vector(b.vector, b.saved_vector);
  b.suspended = false;
}

// serial_close works on the current block, so each is selected in turn and the caller's selection
// restored at the end. Blocks that aren't open are passed over.
void serial_close_all() {
  const int selected = current_block;
  for (int i = 0; i < int(blocks.size()); ++i) {
    current_block = i;
    serial_close();
  }
  current_block = selected;
}

std::array<uint16_t, 4> serial_bios_ports() {
  std::array<uint16_t, 4> ports{};
  for (size_t i = 0; i < ports.size(); ++i) ports[i] = bda_word(static_cast<uint16_t>(BdaComBases + 2 * i));
  return ports;
}

int serial_error() { return error_word; }

int serial_uart_type() {
  const PortControlBlock& b = current();
  return b.open ? uart_type_at(b.data) : -1;
}

bool serial_overflow() { return current().overflow; }

void serial_suspend() {
  for (PortControlBlock& b : blocks) {
    // Skipping a suspended block keeps a second call from recording the masked state as the one to
    // restore.
    if (!b.open || b.suspended) continue;
    cpu_disable_interrupts();
    const uint8_t mask = port_in(mask_port(b));
    b.suspend_unmask = !(mask & mask_bit(b));
    port_out(mask_port(b), static_cast<uint8_t>(mask | mask_bit(b)));
    const uint8_t mcr = port_in(b.modem_control);
    b.suspend_raise_rts = mcr & McrRts;
    // Dropping RTS asks the other side to hold its data while nobody receives it.
    if (b.flow_mode == FlowCtsRts) port_out(b.modem_control, static_cast<uint8_t>(mcr & ~McrRts));
    cpu_enable_interrupts();
    b.suspended = true;
  }
}

void serial_resume() {
  for (PortControlBlock& b : blocks) {
    if (!b.open || !b.suspended) continue;
    cpu_disable_interrupts();
    // RTS goes up only if it was up at suspend, so a port that stop_flow had already halted stays
    // halted until serial_read drains it.
    if (b.flow_mode == FlowCtsRts && b.suspend_raise_rts)
      port_out(b.modem_control, static_cast<uint8_t>(port_in(b.modem_control) | McrRts));
    if (b.suspend_unmask) port_out(mask_port(b), static_cast<uint8_t>(port_in(mask_port(b)) & ~mask_bit(b)));
    cpu_enable_interrupts();
    b.suspended = false;
  }
}

void open_caller_port(RunState& state) {
  int base = state.config.port_base_value;
  int irq = state.config.port_irq_value;
  // IRQ 0 in the configuration means the standard setup: COM1 with IRQ 4 or COM2 with IRQ 3, at
  // the BIOS's addresses. For another port number the IRQ stays 0, which serial_open refuses.
  if (irq == 0) {
    const std::array<uint16_t, 4> bios = serial_bios_ports();
    if (state.comm_port == 1) {
      base = bios[0];
      irq = 4;
    } else if (state.comm_port == 2) {
      base = bios[1];
      irq = 3;
    }
  }
  serial_select_block(1);
  serial_open(base, irq);
  // Must follow the open, which resets flow control to none.
  serial_set_flow("CTS");
  serial_set_dtr(1);
  serial_set_fifo(8);
  state.caller_port_opened = true;
}

void send_to_caller(RunState& state, const std::string& text) {
  if (!state.caller_port_opened || !serial_carrier()) return;
  serial_send(text);
}

void send_line_to_caller(RunState& state, const std::string& text) { send_to_caller(state, text + "\r\n"); }

// Asks the terminal for its cursor position; an ANSI terminal answers ESC [ row ; column R. After
// 24 ticks, about 1.3 seconds, finding both '[' and 'R' in the input counts as an answer.
// Otherwise caller_ansi keeps its value. Whatever was waiting in the ring is consumed either way.
void probe_ansi(RunState& state) {
  serial_send("\x1b[6n");
  pause_ticks(24);
  const std::string answer = serial_read(serial_waiting());
  if (answer.find('[') != std::string::npos && answer.find('R') != std::string::npos)
    state.caller_ansi = true;
}

void close_caller_port(RunState&) { serial_close(); }
