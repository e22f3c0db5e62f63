// The description import of a pass: the archive's own description replaces the caller's, or a
// FILE_ID.DIZ is made from UPDESC and added to the archive.
#pragma once
#include <string>

#include "tester/run_state.h"

StageEnd import_description(RunState& state);
