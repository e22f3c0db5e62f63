// The end of a good pass: the new name, size and statistics in UPDESC, and
// the success message with the successful ending.
#pragma once
#include <string>

#include "tester/run_state.h"

void update_description(RunState& state);
// Shows the success message and ends the pass through finish_run.
Ending announce_success(RunState& state);
