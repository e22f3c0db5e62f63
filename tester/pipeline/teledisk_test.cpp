// Placeholder until the TeleDisk test lands.
#include "tester/pipeline/teledisk_test.h"

void test_teledisk(RunState&, const std::string&) {}
