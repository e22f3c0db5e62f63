// QSPDRCVT: converts a comma-separated list into 60-byte records in place.
#include "common/usage.h"
#include "list_converter/list_converter.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace {

constexpr const char* Usage =
    "Usage: qspdrcvt FILE\n"
    "Converts FILE, a text file of comma-separated entries of nine values each (texts\n"
    "and numbers, an entry on a line or running over lines), in place into a file of\n"
    "60-byte records, laid out as qspdrcvt(1) shows. No other SiftGate program reads\n"
    "the list or the records: qspdrcvt is a stand-alone tool for the board's programs\n"
    "that read records of that layout.\n"
    "The records are written whole to QSDRCVT.$$$ beside FILE (its directory, its\n"
    "drive), put on the disk, then renamed over FILE: after any failure FILE is the\n"
    "old list or the whole new one. A list that yields no entry is left as it was\n"
    "(exit code 1).\n"
    "FILE is a DOS path (drives from SGT_DRIVES): C:\\PCB\\SPEED.LST is the host file\n"
    "/srv/bbs/PCB/SPEED.LST with SGT_DRIVES=C=/srv/bbs. Quote it in a shell.\n"
    "See qspdrcvt(1).\n"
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
