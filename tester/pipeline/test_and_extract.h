// The first check of a pass: the archive's integrity test, then its extraction into
// the work directory. A damaged archive ends the pass in the holding directory.
#pragma once
#include "tester/run_state.h"

StageEnd test_and_extract(RunState& state);
