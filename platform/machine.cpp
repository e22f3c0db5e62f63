// The machine: start-up from the host's settings, the touch point at which the
// devices catch up with the host, idling, and DOS termination (interrupt 21h
// function 4Ch).
#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos_memory.h"
#include "platform/ems.h"
#include "platform/host_clock.h"
#include "platform/host_process.h"
#include "platform/host_signals.h"
#include "platform/timer.h"
#include "platform/xms.h"

bool dos_child_terminating = false;

namespace {

std::string command_tail;
std::vector<void (*)()> exit_functions;
int exit_code_override = -1;  // machine_set_exit_code
std::string operator_notes;
bool terminating = false;
// The host is asked for input at most this often from machine_poll: a program
// that reads a port in a tight loop would otherwise spend its time in system
// calls. Waits (machine_idle) always ask.
constexpr int64_t PollIntervalMicroseconds = 500;
int64_t last_poll = 0;

void poll_devices() {
  last_poll = host_coarse_monotonic_microseconds();
  keyboard_poll();
  uart_poll();
}

}  // namespace

namespace {

void set_command_tail(int argc, char** argv) {
  // DOS puts the tail after the program name with its leading blank, at most
  // 126 characters, at PSP:80h.
  command_tail.clear();
  for (int i = 1; i < argc; ++i) {
    command_tail += ' ';
    command_tail += argv[i];
  }
  if (command_tail.size() > 126) command_tail.resize(126);
}

}  // namespace

void machine_start_tool(int argc, char** argv) {
  set_command_tail(argc, argv);
  dos_files_start();
  tool_console_start();
}

void machine_start(int argc, char** argv) {
  set_command_tail(argc, argv);
  install_builtin_vector(0x21, dos_int21);
  dos_files_start();
  dos_memory_start();
  xms_start();
  ems_start();
  timer_start();
  video_start();
  keyboard_start();
  uart_start();
}

const std::string& dos_command_tail() { return command_tail; }

bool dos_get_environment(const std::string& name, std::string* value) {
  if (const char* v = host_setting(name.c_str())) {
    *value = v;
    return true;
  }
  if (name == "COMSPEC") {
    *value = "Z:\\COMMAND.COM";
    return true;
  }
  return false;
}

void dos_set_environment(const std::string& name, const std::string& value) {
  host_set_environment(name, value);
}

void machine_poll() {
  // The coarse clock costs a few nanoseconds; it moves in kernel ticks, so the
  // host is asked at most every PollIntervalMicroseconds or every kernel tick,
  // whichever is longer.
  if (host_coarse_monotonic_microseconds() - last_poll >= PollIntervalMicroseconds) poll_devices();
}

void machine_port_touch() {
  // Port accesses come in tight loops (a driver sending one character touches
  // three ports), so only every 16th looks at the clock at all.
  static unsigned touches = 0;
  if (++touches % 16 == 0) machine_poll();
}

void machine_catch_stop_signals() {
  host_become_subreaper();
  host_catch_stop_signals();
}

bool machine_stop_requested() { return host_stop_requested(); }

int machine_stop_signal() { return host_stop_signal(); }

void machine_idle() {
  uart_flush();
  video_refresh_host();
  // Asked to stop, the program's pauses (for a watcher to read a line) pass
  // at once, as with the fast timer: it is finishing, not showing.
  if (timer_fast() || host_stop_requested()) {
    uart_idle_fast();
    poll_devices();
    timer_skip_ticks(1);
    return;
  }
  // Sleep until about the next tick (55 ms) unless input arrives first; a
  // shorter nap keeps busy-wait loops responsive without burning the host CPU.
  host_wait_for_input(5);
  poll_devices();
}

void machine_at_exit(void (*fn)()) { exit_functions.push_back(fn); }

void machine_set_exit_code(uint8_t code) { exit_code_override = code; }

void machine_note_for_operator(const std::string& line) {
  operator_notes += line;
  operator_notes += '\n';
}

void dos_int21(Registers& regs) {
  if (reg_high(regs.ax) != 0x4C) return;
  // A child's end: DOS gives its memory back.
  if (dos_child_terminating) return dos_memory_exec_end();
  if (terminating) std::_Exit(reg_low(regs.ax));
  terminating = true;
  for (auto it = exit_functions.rbegin(); it != exit_functions.rend(); ++it) (*it)();
  uart_stop();
  video_stop();
  keyboard_stop();
  timer_stop();
  std::fflush(nullptr);
  if (!operator_notes.empty()) std::fputs(operator_notes.c_str(), stderr);
  std::exit(exit_code_override >= 0 ? exit_code_override : reg_low(regs.ax));
}

void dos_terminate(uint8_t return_code) {
  Registers regs;
  regs.ax = make_word(0x4C, return_code);
  call_interrupt(0x21, regs);
  // A hook that swallowed the call still cannot keep the program alive.
  dos_child_terminating = false;
  dos_int21(regs);
  std::exit(return_code);
}
