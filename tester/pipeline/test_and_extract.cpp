// Placeholder until the integrity test lands.
#include "tester/pipeline/test_and_extract.h"

void test_and_extract(RunState&) {}
