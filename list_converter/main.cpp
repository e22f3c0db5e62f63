// QSPDRCVT: converts a comma-separated list into 60-byte records in place.
#include "platform/machine.h"

int main(int argc, char** argv) {
  machine_start(argc, argv);
  dos_terminate(0);
}
