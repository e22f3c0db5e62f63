// Placeholder until the caller data reader lands.
#include "tester/pipeline/caller_data.h"

void set_local_caller(RunState&) {}
void read_caller_data(RunState&) {}
