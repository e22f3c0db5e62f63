// siftgate --check SGT.CFG: what a sysop runs before the first caller. It
// reads the configuration and looks at everything a pass will need, touching
// no board file, and prints one line per finding on standard output.
#pragma once
#include <string>

// Prints the findings ("ok", "note" or "FAULT" first on each line) and returns
// the exit code: 0 when a pass could run with this configuration, 1 when a
// finding would stop or hold every pass.
int check_configuration(const std::string& config_name);
