// Placeholder until the runner lands.
#include "tester/runner/run_command.h"

int run_command(RunState&, const std::string&) { return 1; }
