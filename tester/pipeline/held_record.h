// Keeps the record of a pass's held upload beside it (common/held_record.h).
#pragma once

#include "tester/run_state.h"

// Writes the record of the pass's held upload, written aside and renamed
// into place; does nothing when the pass held nothing. What cannot be
// written is told to the operator: the upload is held all the same.
void record_held_upload(const RunState& state, const Outcome& outcome);
