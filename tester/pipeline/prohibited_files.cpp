// Placeholder until the prohibited file stage lands.
#include "tester/pipeline/prohibited_files.h"

void remove_prohibited_files(RunState&) {}
