// Measures the shared file helpers on host files given by their host paths:
//   bench_files count DIR      count_files over DIR\*.*
//   bench_files list DIR       list_files into an array that count_files sized (not timed)
//   bench_files copy FROM TO   copy_file
// The drive table comes from SGT_DRIVES as for any program; prints the
// operation's own time in seconds (start-up and set-up not counted) and its
// result on one line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/dos_path.h"
#include "common/file_helpers.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_files count|list DIR | copy FROM TO\n");
    return 2;
  }
  machine_start_tool(1, argv);
  std::vector<std::string> names;
  if (std::strcmp(argv[1], "list") == 0) {
    const std::string pattern = dos_path_or_exit(argv[2]) + "\\*.*";
    names.resize(size_t(count_files(pattern)) + 1);
    names[0] = pattern;
  }
  const auto start = std::chrono::steady_clock::now();
  long result = 0;
  if (std::strcmp(argv[1], "count") == 0) {
    result = count_files(dos_path_or_exit(argv[2]) + "\\*.*");
  } else if (std::strcmp(argv[1], "list") == 0) {
    result = list_files(names);
  } else if (std::strcmp(argv[1], "copy") == 0 && argc >= 4) {
    result = copy_file(dos_path_or_exit(argv[2]), dos_path_or_exit(argv[3])) ? 1 : 0;
  } else {
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %ld\n", seconds, result);
  return 0;
}
