// QSPDRCVT: converts a comma-separated list into 60-byte records in place.
#include "list_converter/list_converter.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  machine_start(argc, argv);
  dos_terminate(uint8_t(convert_list(input_name_of_tail(dos_command_tail()))));
}
