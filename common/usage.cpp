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
    // The status screen and the caller's screen keep the title of the DOS
    // tester whose screens and files this suite reproduces; say so where the
    // release is asked for, so that the two numbers are not taken for a fault.
    std::printf(
        "The status screen's \"SiftGate v4.50\" names the DOS tester whose screens and files\n"
        "this release keeps; the release of these programs is %s.\n",
        SiftGateVersion);
  } else {
    return;
  }
  std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}
