// Measures QSPDRCVT's conversion of one list given by its host path:
//   bench_converter FILE
// The list is converted in place (the temporary file in the host's current
// directory, as for the program). Prints the conversion's own time in seconds
// and its exit code on one line.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/dos_path.h"
#include "list_converter/list_converter.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_converter FILE\n");
    return 2;
  }
  machine_start_tool(1, argv);
  const std::string path = dos_path_or_exit(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const int code = convert_list(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %d\n", seconds, code);
  return 0;
}
