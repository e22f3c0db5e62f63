// The run driver of SIFTGATE: start-up, the early refusals, the status screen,
// classification, the work directory and the stages in their fixed order.
#pragma once
#include "tester/run_state.h"

// The status pauses of one pass together, in ticks (60 seconds): run_pass
// bounds them to this (bound_pauses), so that an upload of thousands of
// pictures, inner archives or deleted files cannot hold the node for hours.
constexpr int PassPauseTicks = 1092;

// One pass over one upload, to its ending through finish_run: its outcome.
// The program that runs it ends the process; a configuration refused (and
// the swap executor's failed reload) ends the program at once instead.
Outcome run_pass(RunState& state);

// Copies the values derived from the configuration into the run state:
// accept (indexed by UploadType), convert_target, convert_other, gif_testing
// and teledisk_testing.
void apply_config(RunState& state /* IN/OUT */);

// The allowed-type check: clears allowed when nothing lets this type through (no conversion
// of other files, no acceptance flag for the type, accept_other off). Returns
// true when it struck.
bool check_allowed_type(RunState& state /* IN/OUT */);
