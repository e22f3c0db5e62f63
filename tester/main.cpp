// SIFTGATE: one pass over one upload.
#include "platform/machine.h"
#include "tester/pipeline/driver.h"

int main(int argc, char** argv) {
  machine_start(argc, argv);
  machine_catch_stop_signals();
  static RunState state;
  run_pass(state);
}
