// check_gif on a picture given by its host path:
//   bench_gif FILE
// The drive table comes from SGT_DRIVES as for any program. Prints the
// check's result and the picture's resolution text on one line; the script
// times the whole process, start-up included, as it times its baseline.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/dos_path.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/pipeline/gif_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_gif FILE\n");
    return 2;
  }
  machine_start_tool(1, argv);
  const std::string path = dos_path_or_exit(argv[1]);
  RunState state;
  const int result = check_gif(state, path);
  std::printf("%d %s\n", result, state.gif_resolution_text.c_str());
  return result == GifPassed ? 0 : 1;
}
