// What the measuring programs share: the DOS name of a host path given on
// their command line, through the drive table of SGT_DRIVES.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos_files.h"

// Ends the program with code 2 when no drive reaches the host path.
inline std::string dos_path_or_exit(const char* host) {
  std::string path;
  if (!dos_path_of_host(host, &path)) {
    std::fprintf(stderr, "%s is on no drive\n", host);
    std::exit(2);
  }
  return path;
}
