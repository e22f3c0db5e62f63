// PCBoard's caller data: pcboard.sys and SRCONFIG in the node directory, or the
// fixed values of a local run.
#pragma once
#include "tester/run_state.h"

void set_local_caller(RunState& state);
void read_caller_data(RunState& state);
