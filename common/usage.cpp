#include "common/usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/version.h"

void answer_help_or_version(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (SiftGate) %s\n", program, SiftGateVersion);
  } else {
    return;
  }
  std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}
