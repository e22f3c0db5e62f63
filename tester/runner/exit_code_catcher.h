// The exit-code catcher: a hook on the DOS-call vector (interrupt 21h) that
// records the return code of the first program that terminates (function 4Ch)
// after it was armed, then removes itself. The shell path of run_command reads
// a child's code through it: when the shell runs a program, the program ends
// first.
#pragma once
#include <cstdint>

// Installs the hook unless it is installed already.
void arm_exit_code_catcher();
// The last code caught since the program started (0 when none). Not reset
// between runs.
uint8_t caught_exit_code();
// True while the hook waits for a termination.
bool exit_code_catcher_armed();
