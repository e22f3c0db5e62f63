// SGTCFG: the full-screen editor of SGT.CFG.
#include <cstdio>
#include <string>

#include "common/usage.h"
#include "common/version.h"
#include "config_editor/driver.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace {

constexpr char Usage[] =
    "Usage: sgtcfg [CONFIG]\n"
    "       sgtcfg --help | --version\n"
    "\n"
    "SGTCFG edits SGT.CFG, the 35-line configuration of the SIFTGATE upload\n"
    "tester, on a two-page form in an 80 x 25 terminal, and asks before it saves.\n"
    "CONFIG is a DOS name, SGT.CFG in the current directory by default; a name\n"
    "without a drive letter is taken under the current DOS directory.\n"
    "\n"
    "Keys: Enter, Tab, Down or PgDn next field; Up, PgUp or Shift+Tab previous\n"
    "field; F1 help on the field; F2 the other page; Esc leave (save prompt).\n"
    "In a field: Left, Right, Home, End, Backspace, Del, Ins (insert or\n"
    "overwrite), Alt+C clear, Alt+R restore.\n"
    "\n"
    "Settings (environment):\n"
    "  SGT_DRIVES  DOS drive letters, e.g. C=/srv/bbs;D=/srv/files (default C=/);\n"
    "              Z: holds the stand-ins for PKZIP, ARJ, LHA, SCAN and TDCHECK\n"
    "  SGT_VIDEO   colour (default), mono or hercules: the colour or monochrome form\n"
    "\n"
    "SGTCFG.HLP, the help texts, is read from the directory of SGT.CFG, the\n"
    "current directory or the program's own directory, in that order.\n";

}  // namespace

int main(int argc, char** argv) {
  // SGTCFG's help starts with the release, as its --version answers.
  const std::string help = std::string("sgtcfg (SiftGate) ") + SiftGateVersion + "\n\n" + Usage;
  answer_help_or_version(argc, argv, "sgtcfg", help.c_str());
  // The form needs the whole 80 x 25 screen and a keyboard; say so plainly
  // instead of drawing a broken screen or waiting for keys that never come.
  int rows = 0, columns = 0;
  if (host_stream_is_terminal(HostOutput) && !host_output_used_by_uart() &&
      host_terminal_size(HostOutput, &rows, &columns) && (rows < 25 || columns < 80)) {
    std::fprintf(stderr,
                 "sgtcfg: this terminal has %d columns and %d rows.\n"
                 "SGTCFG needs at least 80 columns and 25 rows: enlarge the window\n"
                 "(or choose a smaller font) and start it again.\n",
                 columns, rows);
    return 1;
  }
  if (!host_stream_is_terminal(HostInput) && !host_input_is_pipe()) {
    std::fprintf(stderr, "sgtcfg: no keyboard: start it in a terminal (or give it keys on a pipe).\n");
    return 1;
  }
  machine_start(argc, argv);
  static EditorSession session;
  run_editor(session, dos_command_tail());
  dos_terminate(0);
}
