// Placeholder until the swap executor lands: nothing can take the image yet.
#include "tester/runner/swap_executor.h"

int swap_and_exec(const std::string&, const std::string&, int*, const std::string&) { return 2; }
