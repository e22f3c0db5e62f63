// SIFTGATE: one pass over one upload.
#include <cstdio>
#include <cstring>

#include "common/usage.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/pipeline/config_check.h"
#include "tester/pipeline/driver.h"

namespace {

constexpr const char* Usage =
    "Usage: siftgate CONFIG FILE TEST|UPLOAD UPDESC [/L]\n"
    "Tests one uploaded file for a PCBoard board and leaves PCBPASS.TXT or PCBFAIL.TXT\n"
    "in the board's node directory.\n"
    "\n"
    "  CONFIG   the configuration file SGT.CFG (35 lines, each ended by CR LF)\n"
    "  FILE     the uploaded file, a DOS path such as C:\\UP\\DEMO.ZIP\n"
    "  TEST     PCBoard's test mode: archive, picture and virus tests; the file and its\n"
    "           description stay as they are\n"
    "  UPLOAD   the whole pass: the tests, then the file-age and prohibited-file rules,\n"
    "           the description, conversion, advertisement file and archive comment\n"
    "  UPDESC   PCBoard's upload description file, such as C:\\PCB\\UPDESC\n"
    "  /L       a local run at the console (caller \"The Sysop\", no serial port)\n"
    "\n"
    "DOS drives are host directories named by SGT_DRIVES (C=/srv/bbs;D=/srv/files); quote\n"
    "DOS paths in a shell: siftgate SGT.CFG 'C:\\UP\\DEMO.ZIP' UPLOAD 'C:\\PCB\\UPDESC'.\n"
    "SGT_TIMER=fast skips the pauses of the status screen. The exit code is 0; the outcome\n"
    "is the result file. Reasons for a refused SGT.CFG or a missing upload go to standard\n"
    "error. For a hook that wants the outcome told apart, SGT_VERDICT=FILE receives the\n"
    "verdict as JSON and SGT_LOG=syslog|FILE one line per pass; sgtcheck(1) runs a pass\n"
    "over a host path with an exit status per outcome. See siftgate(1) and sgt.cfg(5).\n"
    "\n"
    "  --check CONFIG  check the configuration before the first caller: one line per\n"
    "                  finding, exit code 0 only when a pass could run; touches no\n"
    "                  board file\n"
    "  --help          this text\n"
    "  --version       the release\n";

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "siftgate", Usage);
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "siftgate: --check takes one CONFIG\n%s", Usage);
      return 64;
    }
    machine_start_tool(argc, argv);
    // Through DOS's end, so that the notes for the operator reach stderr.
    dos_terminate(uint8_t(check_configuration(argv[2])));
  }
  machine_start(argc, argv);
  dos_tell_drive_table_problems("siftgate");
  // A table of typos reaches no board file: the pass would look for all of
  // them on Z: and write its result there. As for a refused configuration, no
  // pass runs and no result file is written.
  if (dos_drive_table_maps_nothing()) dos_terminate(0);
  machine_catch_stop_signals();
  static RunState state;
  // PCBoard reads the result file; the exit code is always 0.
  run_pass(state);
  dos_terminate(0);
}
