// Endings of a pass: the holding directories with the reject listing, the
// not-allowed ending, and finish_run, the one exit of every pass.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void move_to_holding(RunState& state, const std::string& directory);
void not_allowed_ending(RunState& state);
[[noreturn]] void finish_run(RunState& state, const std::string& message);
