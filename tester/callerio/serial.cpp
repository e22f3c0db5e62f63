// Placeholder until the serial driver lands.
#include "tester/callerio/serial.h"

void open_caller_port(RunState&) {}
void send_to_caller(RunState&, const std::string&) {}
void send_line_to_caller(RunState&, const std::string&) {}
void probe_ansi(RunState&) {}
void close_caller_port(RunState&) {}
