// Running outside programs in the child-output window at rows 19-24.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

// Runs the command line; 0 success, greater than 0 failure.
int run_command(RunState& state, const std::string& command_line);
