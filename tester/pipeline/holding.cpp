// Placeholder until the endings land.
#include "tester/pipeline/holding.h"

#include "platform/machine.h"

void move_to_holding(RunState&, const std::string&) {}
void not_allowed_ending(RunState&) {}
void finish_run(RunState&, const std::string&) { dos_terminate(0); }
