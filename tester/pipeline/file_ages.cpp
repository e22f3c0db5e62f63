// Placeholder until the file age stage lands.
#include "tester/pipeline/file_ages.h"

void check_file_ages(RunState&) {}
