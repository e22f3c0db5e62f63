// Running outside programs: every archiver, scanner and checker run of a pass
// goes through run_command, in the child-output window at rows 19-24.
#pragma once
#include <string>

#include "tester/run_state.h"

// Frames rows 18-25 (double line, 71h), opens the child-output window at rows
// 19-24, columns 2-79 (0Eh), runs the command line and blanks rows 18-25 (07h)
// afterwards. With swapping off the command line goes to the command shell
// named by COMSPEC (" /C " and the line) and the result is the code caught from
// the first program that ended; a shell that cannot be started gives DOS's EXEC
// error instead (never 0). With swapping on the line is split after the first
// ".EXE" (else ".COM") into program and arguments for swap_and_exec; the
// result is the program's code when that is not 0, else the executor's status.
// Returns 0 for success, greater than 0 for failure. When the swap executor
// ran nothing (no room for the image, memory it could not give up), the
// result is its status and state.not_run_reason says why. Asked to stop
// (machine_stop_requested), before the program (which is then not run) or
// after it, it returns StoppedResult, and the caller ends the pass
// (end_if_stopped) before anything else.
constexpr int StoppedResult = 1;
// The result of a command whose program would start where uploads lie (see
// program_places.h): nothing runs, and state.refused_program says why.
constexpr int RefusedProgramResult = 1;
int run_command(RunState& state, const std::string& command_line);

// The swap choice's split: the program path is the command line up to and
// including the first ".EXE" (case-sensitive; failing that the first ".COM";
// failing both the first three characters), the arguments the rest without its
// leading blanks.
void split_swap_command(const std::string& command_line, std::string* program /* OUT */,
                        std::string* arguments /* OUT */);
