// DOS EXEC (interrupt 21h function 4Bh) and the console device: a child
// program runs as a host process; its standard output and error pass byte by
// byte through the console-output vector (interrupt 29h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos_files.h"

// Runs the program named by a DOS path with the command tail as DOS gives it
// (the leading blank included, no carriage return). The child gets the current
// DOS directory as its working directory, the environment with the complete
// drive table, and NUL as standard input; it is ended with everything it started
// after SGT_CHILD_TIMEOUT seconds. On dos_ok, *return_code is what function 4Dh
// reports: the child's exit status, or a code greater than 0 for a child killed
// by a signal or timed out. A program that cannot be started gives DOS's EXEC
// error (2 not found, 5 access denied, 11 bad format). When the child ends, a
// function 4Ch call with its return code goes through the interrupt 21h vector
// chain, as the child's own termination would.
DosError dos_exec(const std::string& program, const std::string& command_tail,
                  uint8_t* return_code /* OUT */);
