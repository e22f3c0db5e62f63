// The embedded archives of a pass: archives inside the archive are unpacked into the work
// directory and deleted, until none is left; leaves the listing in file_list.
#pragma once
#include <string>

#include "tester/run_state.h"

StageEnd unpack_embedded_archives(RunState& state);
