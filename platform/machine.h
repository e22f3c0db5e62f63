// The machine as a whole: start-up from the host's settings, the touch point at
// which devices catch up with the host, and program termination.
#pragma once
#include <cstdint>
#include <string>

// Builds the machine for this process from SGT_* settings: drive table, current
// drive and directories, BIOS data area, video adapter, keyboard, timer, UARTs,
// vectors. argv[1..] become the DOS command tail. Call once, first thing in main.
void machine_start(int argc, char** argv);

// For the stand-in programs on drive Z: (host programs that only need the
// drive table, the environment and the command tail): starts the DOS file
// services alone, no screen, keyboard or UARTs.
void machine_start_tool(int argc, char** argv);

// The command tail as DOS gives it to the program (the words of the host command
// line joined by single blanks, at most 126 characters).
const std::string& dos_command_tail();

// DOS environment lookup (the host environment plus COMSPEC's default).
// Returns false when the variable is not set.
bool dos_get_environment(const std::string& name, std::string* value /* OUT */);
// Sets a variable of the program's environment block, or removes it when the
// value is empty; programs started afterwards get it in theirs, as a DOS
// child gets a copy of its parent's block.
void dos_set_environment(const std::string& name, const std::string& value);

// Touch point: read what the host channels have (keyboard, UART lines), advance
// the tick counter, and deliver pending IRQs to their vectors. Every port access
// and tick read calls it; long loops of the programs need not call it themselves.
void machine_poll();

// The program is waiting (a pause, a key, a time-out loop): the host terminal is
// brought up to date, channels are read, and the machine yields the host CPU
// until about the next tick. With SGT_TIMER=fast the tick counter moves on by
// one tick at once instead.
void machine_idle();

// Interrupt 21h function 4Ch: terminate with a return code. Passes the call
// through the interrupt 21h vector chain (so hooks see it), then ends the
// process: the screen mirror is brought up to date and the host terminal
// restored, SGT_SCREEN_DUMP is written, UART channels are released.
[[noreturn]] void dos_terminate(uint8_t return_code);

// For a program that runs children and must finish its work when the host
// asks it to stop (SIGTERM, SIGHUP, SIGINT): from now on those signals are
// caught instead of ending the process, a running child is then ended with
// everything it started, and waits (machine_idle) no longer wait. Every
// descendant that leaves its child's process group is still found and ended
// with the child (this process is their subreaper).
void machine_catch_stop_signals();
// True once such a signal has arrived; the program decides how to finish.
bool machine_stop_requested();
// The signal that asked, for messages (0 when none).
int machine_stop_signal();
// A line for the host's operator, outside the emulated PC: kept until the
// process ends and then written to the host's standard error, after the
// terminal mirror has let go of the terminal, so that it never lands inside
// the mirrored screen. The board-facing screen and files are not affected.
void machine_note_for_operator(const std::string& line);

// Functions run by dos_terminate before the process ends, in reverse order of
// registration (a program's own safety nets, such as closing its serial ports).
void machine_at_exit(void (*fn)());
// For such a function of a program that hosts a pass of another (sgtcheck
// around siftgate's pass): the process ends with this code instead of the
// one the program terminated with.
void machine_set_exit_code(uint8_t code);
