// Where the programs of a pass may come from: never from the directories that
// hold what uploads bring, so that a file an upload carried (a PKUNZIP.EXE of
// the caller's in the work directory, found before the one on drive Z:) never
// runs in the board's name.
#pragma once
#include <string>

#include "tester/run_state.h"

// Refuses the work, upload, holding and virus directories of the pass (and
// everything below them) as places to start programs from, for this process
// and the programs it starts. Then, when the program the command line would
// run (through the command shell, or directly with the swap choice on) lies
// in one of them, returns why, with what the sysop can change: the board's
// configuration let a bare name reach there, which is not the caller's doing.
// Empty when the command may run.
std::string programs_among_uploads_refusal(RunState& state, const std::string& command_line);
