// Output to the caller over the serial port PCBoard has open.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

// Opens the caller's port from comm_port and the configured base and IRQ.
void open_caller_port(RunState& state);
// Sends the text while the port is open and the modem reports carrier.
void send_to_caller(RunState& state, const std::string& text);
void send_line_to_caller(RunState& state, const std::string& text);
// Sends "\e[6n", waits 24 ticks and sets caller_ansi when the answer holds "[" and "R".
void probe_ansi(RunState& state);
void close_caller_port(RunState& state);
