// DOS EXEC (interrupt 21h function 4Bh) and the console device: a child
// program runs as a host process; its standard output and error pass byte by
// byte through the console-output vector (interrupt 29h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"

// Runs the program named by a DOS path with the command tail as DOS gives it
// (the leading blank included, no carriage return; a carriage return ends it).
// The host program gets the tail's blank-separated words as its arguments; the
// stand-ins join them again with single blanks (dos_command_tail). The child gets
// the current DOS directory as its working directory, the environment with the
// complete drive table (SGT_DRIVES, Z: included) and COMSPEC, and NUL as standard
// input; it is ended with everything it started after SGT_CHILD_TIMEOUT seconds
// (default 600, 0 = no limit). Host text (UTF-8) is shown in code page 437.
// While the child runs, the machine keeps being polled (keyboard, UARTs) and the
// host terminal mirror kept up to date.
//
// On dos_ok, *return_code is what function 4Dh reports: the child's exit status,
// or a code greater than 0 for a child killed by a signal (128 + the signal) or
// timed out. A program that cannot be started gives DOS's EXEC error (2 not
// found, 3 path not found, 5 access denied, 11 bad format, 8 no memory for the
// host process) and no termination is delivered. When the child has ended, a
// function 4Ch call with its return code goes through the interrupt 21h vector
// chain, as the child's own termination would (dos_child_terminating keeps the
// built-in handler from ending this process).
DosError dos_exec(const std::string& program, const std::string& command_tail,
                  uint8_t* return_code /* OUT */);

// What a command shell's "<", ">" and ">>" give a child: DOS paths, or the
// devices NUL and CON in any directory.
struct DosExecRedirection {
  std::string input;    // standard input; empty, NUL or CON: NUL
  std::string output;   // standard output; empty or CON: the console device
  bool append = false;  // ">>": the output file is extended, not truncated
};

// dos_exec with redirected standard handles. Standard error stays the console
// device. An input file that cannot be opened gives its DOS error (2, 3, 5) and
// an output file that cannot be created gives 3 or 5, before anything runs.
DosError dos_exec_redirected(const std::string& program, const std::string& command_tail,
                             const DosExecRedirection& redirection, uint8_t* return_code /* OUT */);

// For a command shell whose last act is to run a program: this program ends by
// becoming that program (the host's execve), which spares the machine a
// program start. Done only when this program was itself started through EXEC
// by a program of the machine, whose console device then gets the program's
// output, return code and end as it would have through this one; returns
// dos_invalid_function otherwise (this program's console is its own), or the
// DOS error of the start, and then nothing has happened that the caller's
// dos_exec would not redo.
DosError dos_exec_in_place(const std::string& program, const std::string& command_tail);

// The words of a command tail as the stand-ins take them: split at blanks and
// tabs, ended by a carriage return.
std::vector<std::string> dos_tail_words(const std::string& tail);

// The program file a command word names, as the command shell looks it up: the
// name as given, and for a bare name (no drive, no directory) also on drive Z:,
// where the stand-ins live; a name without extension tries .COM, .EXE and .BAT
// in that order. "" when there is none.
std::string dos_find_program(const std::string& word);

// Places no program is ever started from: the directories that hold what
// uploads bring (the work, upload, holding and virus directories), and
// everything below them. A file an upload carried (a PKUNZIP.EXE of the
// caller's, found in the current directory before the one on drive Z:) must
// never run in the board's name, as it would under DOS. The directory is a DOS
// path, resolved on the host once (links followed, so that a second name for
// it is refused too); shown names it for the operator ("the work directory
// C:\SGTWORK"). Programs this one starts inherit the list (SGT_NO_PROGRAMS),
// so the command shell refuses the same places. An empty path is ignored.
void dos_exec_refuse_directory(const std::string& dos_directory, const std::string& shown);
// Empty when the program (a DOS path) may be started; otherwise why not, in
// words for the operator. dos_exec, dos_exec_redirected and dos_exec_in_place
// start no such program: they give dos_access_denied.
std::string dos_exec_refusal(const std::string& program);
// The same for a command line as the command shell would run it: its first
// word looked up with dos_find_program, and, when that names a batch file or
// a shell given "/C" and a line, the commands those would run (a few levels
// deep). Empty when nothing refused is found.
std::string dos_command_refusal(const std::string& command_line);
