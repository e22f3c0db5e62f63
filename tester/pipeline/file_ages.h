// Stage 6 of a pass: the file dates against the oldest month and the allowed
// percentage of older files.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void check_file_ages(RunState& state);
