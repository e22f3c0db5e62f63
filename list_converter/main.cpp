// QSPDRCVT: converts a comma-separated list into 60-byte records in place.
#include "common/usage.h"
#include "list_converter/list_converter.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace {

constexpr const char* Usage =
    "Usage: qspdrcvt FILE\n"
    "Converts FILE, a text file of comma-separated entries of nine values each, in place\n"
    "into a file of 60-byte records. The records are written whole to QSDRCVT.$$$ beside\n"
    "FILE (its directory, its drive), put on the disk, then renamed over FILE: after any\n"
    "failure FILE is the old list or the whole new one. A list that yields no entry is\n"
    "left as it was (exit code 1).\n"
    "FILE is a DOS path (drives from SGT_DRIVES); quote it in a shell. See qspdrcvt(1).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the release\n";

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "qspdrcvt", Usage);
  machine_start(argc, argv);
  dos_tell_drive_table_problems("qspdrcvt");
  dos_terminate(uint8_t(convert_list_of_tail(dos_command_tail())));
}
