// The GIF test of one picture (the upload, or a file of the work directory);
// a picture that fails ends the pass in the holding directory.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void test_gif(RunState& state, const std::string& path);
