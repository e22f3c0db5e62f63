// Stage 7 of a pass: files named in the prohibited list are deleted from the
// work directory or the archive.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

void remove_prohibited_files(RunState& state);
