// Output to the caller over the serial port PCBoard has open: an
// interrupt-driven driver for 8250-family UARTs (up to the 16550A) and the few
// operations the rest of SIFTGATE calls.
//
// The driver keeps four port control blocks (ports 1-4); every operation acts
// on the current block, which is block 1 unless serial_select_block chose
// another. Errors are kept in an error word (serial_error), never shown:
//   52  open of an open block or of an IRQ another open block uses; any
//       operation on a block that is not open
//   -1  IRQ outside 1-7 and 10-15, base address 0, flow letter not N/C/R/X,
//       FIFO request on a UART that is not a 16550A, block outside 1-4
//   54  no UART answers at the base address
//    7  no memory for the receive buffer
//   24  a character was not sent within the time-out (90 ticks)
//   62  a read found the receive buffer empty
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "tester/run_state.h"

// Driver operations.

// Makes block n (1-4) the current one; error -1 and no change outside 1-4.
void serial_select_block(int block);
// Opens the current block on the UART at base with its IRQ: checks that a UART
// answers, installs the receive handler in the IRQ's vector, raises DTR, RTS
// and OUT2 and enables the received-data interrupt. Speed and line format stay
// as they are.
void serial_open(int base, int irq);
// Flow control from the first letter of the text, upper-cased: N none, C or R
// CTS/RTS, X XON/XOFF.
void serial_set_flow(const std::string& mode);
// Sets (on != 0) or clears DTR.
void serial_set_dtr(int on);
// On a 16550A, writes ((level * 16) AND C0h) OR 01h to the FIFO control
// register (8: FIFO on, receive trigger at 8 bytes).
void serial_set_fifo(int level);
// Sends the text from the send position on, one character at a time, waiting
// for the transmitter and for CTS (or for an XON). Returns 1 when the whole
// text was sent (the send position is then 1 again), -1 when a character
// waited 90 ticks (error 24; the send position stays on that character, and a
// later text at least that long continues there). A block that is not open
// sends nothing and returns 0.
int serial_send(const std::string& text);
// Bytes waiting in the receive buffer.
int serial_waiting();
// Takes up to n bytes from the receive buffer.
std::string serial_read(int n);
// -1 when the modem reports carrier (DCD), else 0.
int serial_carrier();
// Puts the UART, the interrupt controller's mask and the vector back as they
// were found at open.
void serial_close();
// Closes all four blocks (registered to run at program end by the first open).
void serial_close_all();
// The four COM base addresses from the BIOS data area.
std::array<uint16_t, 4> serial_bios_ports();
// The error word of the last operation (0 = none).
int serial_error();
// UART type at the current block's base: -1 none, 0 8250 without scratch
// register, 1 no FIFO, 2 FIFO present but unusable, 3 16550A.
int serial_uart_type();
// The overflow flag of the current block: a byte arrived with the buffer full.
bool serial_overflow();

// While SIFTGATE is swapped out for a child run its receive handler is not in
// memory: serial_suspend masks the open blocks' IRQs (and, with CTS/RTS flow,
// drops RTS so that the caller holds back), serial_resume puts both back.
// Bytes that arrive meanwhile wait in the UART and are taken by the handler
// as soon as the IRQ is unmasked again.
void serial_suspend();
void serial_resume();

// SIFTGATE operations.

// Opens the caller's port from comm_port and the configured base and IRQ
// (with IRQ 0: COM1 at the BIOS's first base with IRQ 4, COM2 at the second
// with IRQ 3), with CTS/RTS flow, DTR on and the FIFO at 8 bytes. Turns the
// caller output on (state.caller_port_opened) whether or not the open
// succeeded: a block that is not open sends nothing.
void open_caller_port(RunState& state);
// Sends the text while caller output is on and the modem reports carrier.
void send_to_caller(RunState& state, const std::string& text);
void send_line_to_caller(RunState& state, const std::string& text);
// Sends "\e[6n", waits 24 ticks and sets caller_ansi when the answer holds "[" and "R".
void probe_ansi(RunState& state);
void close_caller_port(RunState& state);
