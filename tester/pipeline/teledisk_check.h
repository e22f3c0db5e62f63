// The TeleDisk check of one image with TDCHECK.EXE; an image that fails ends the
// pass in the holding directory.
#pragma once
#include <string>

#include "tester/run_state.h"

StageEnd test_teledisk(RunState& state, const std::string& path);
