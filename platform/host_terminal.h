// Host seam for the process's standard streams and the terminal behind them:
// whether they are terminals, raw keyboard input, the alternate screen the
// screen mirror draws on, and writing bytes out. host_terminal.cpp is the only
// file of the screen, keyboard and console modules that talks to the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum HostStream { HostInput = 0, HostOutput = 1, HostError = 2 };

// True when the stream is a terminal (a tty).
bool host_stream_is_terminal(HostStream stream);

// True when a UART's host channel (an SGT_COM1..4 or SGT_UART_<base> setting)
// is the same terminal or file as standard output: then the screen is not
// mirrored there, the caller's line owns it.
bool host_output_used_by_uart();

// The size of the terminal on the stream; false when it is no terminal or
// does not tell.
bool host_terminal_size(HostStream stream, int* rows /* OUT */, int* columns /* OUT */);

// Writes all the bytes to the stream (retrying short writes); false when the
// stream refused them (closed pipe, full disk).
bool host_stream_write(HostStream stream, const void* data, size_t size);

// The alternate screen of the terminal on standard output: entered with
// autowrap off and the screen cleared, left with attributes reset, the cursor
// shown and autowrap back on. Leaving also happens when the process ends
// through exit() or a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT).
void host_terminal_enter_screen();
void host_terminal_leave_screen();
// True once after the terminal's window changed size (SIGWINCH) while the
// screen was entered.
bool host_terminal_take_resize();

// Raw keyboard input from a terminal on standard input: no echo, no line
// editing, bytes as they come; Ctrl+C still ends the process (DOS's Ctrl+C
// abort), Ctrl+Z is an ordinary key. Restored as the screen is, and by
// host_terminal_restore_input. Returns false when standard input is not a
// terminal.
bool host_terminal_raw_input();
void host_terminal_restore_input();

// Standard input as a key source: a terminal (after host_terminal_raw_input)
// or a pipe. Reads what is there without waiting; *ended becomes true at end
// of input (a closed pipe). Returns the number of bytes read.
size_t host_stream_read_available(uint8_t* buffer, size_t size, bool* ended /* OUT */);
// True when standard input is a pipe or FIFO (keys scripted by a test).
bool host_input_is_pipe();
