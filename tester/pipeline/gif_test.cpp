// Placeholder until the GIF test lands.
#include "tester/pipeline/gif_test.h"

void test_gif(RunState&, const std::string&) {}
