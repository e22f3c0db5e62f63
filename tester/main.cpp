// SIFTGATE: one pass over one upload.
#include "platform/machine.h"

int main(int argc, char** argv) {
  machine_start(argc, argv);
  dos_terminate(0);
}
