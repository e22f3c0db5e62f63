// Stage 9 of a pass: the virus scanner over the work directory or the upload; a
// find ends the pass in the virus holding directory.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void scan_for_viruses(RunState& state);
