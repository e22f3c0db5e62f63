// SGTCFG: the full-screen editor of SGT.CFG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/usage.h"
#include "common/version.h"
#include "config_editor/driver.h"
#include "config_editor/script_mode.h"
#include "platform/dos_files.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace {

constexpr char Usage[] =
    "Usage: sgtcfg [CONFIG]\n"
    "       sgtcfg --print CONFIG\n"
    "       sgtcfg --set LINE=VALUE [LINE=VALUE...] CONFIG\n"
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
    "overwrite), Alt+C clear, Alt+R restore. A character typed into a field's\n"
    "last cell moves on to the next field (a Y/N field at once).\n"
    "\n"
    "Settings (environment):\n"
    "  SGT_DRIVES  DOS drive letters, e.g. C=/srv/bbs;D=/srv/files (default C=/);\n"
    "              Z: holds the stand-ins for PKZIP, ARJ, LHA, SCAN and TDCHECK\n"
    "  SGT_VIDEO   colour (default), mono or hercules: the colour or monochrome form\n"
    "\n"
    "SGTCFG.HLP, the help texts, is read from the directory of SGT.CFG, the\n"
    "current directory or the program's own directory, in that order.\n"
    "\n"
    "Without the form: --print lists the 35 lines as NUMBER, LABEL and VALUE\n"
    "separated by tabs; --set gives lines new values with the form's own rules\n"
    "(upper case, final backslashes, the directory and resolution checks,\n"
    "missing directories created) and saves as the form does; it refuses too\n"
    "what no pass could use (control characters, over-long values, an oldest\n"
    "date that is not YYYYMM, a directory on a drive SGT_DRIVES does not map).\n"
    "A refused value is named on standard error with the reason, exit code 1,\n"
    "and the file is left as it was.\n";

constexpr int UsageError = 2;

bool is_option(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

bool is_assignment(const char* argument) {
  const char* equals = std::strchr(argument, '=');
  return equals != nullptr && equals != argument && argument[0] >= '0' && argument[0] <= '9';
}

int refuse_usage(const char* why) {
  std::fprintf(stderr, "sgtcfg: %s\n%s", why, Usage);
  return UsageError;
}

// The DOS name of CONFIG as the form takes it: under the current directory
// when it has no drive.
std::string config_path_of_argument(const std::string& argument) {
  std::string directory;
  dos_get_current_directory(0, &directory);
  const std::string start = std::string(1, char('A' + dos_get_current_drive())) + ":\\" + directory;
  return config_path_of_tail(argument, start);
}

// What is told after the form has given the terminal back: whether a
// configuration that did not exist was made.
std::string new_file_note;
void tell_new_file_note() {
  dos_tell_drive_table_problems("sgtcfg");
  if (!new_file_note.empty()) std::fputs(new_file_note.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // SGTCFG's help starts with the release, as its --version answers.
  const std::string help = std::string("sgtcfg (SiftGate) ") + SiftGateVersion + "\n\n" + Usage;
  answer_help_or_version(argc, argv, "sgtcfg", help.c_str());
  if (argc >= 2 && is_option(argv[1], "--print")) {
    if (argc != 3) return refuse_usage("--print takes one CONFIG");
    machine_start_tool(argc, argv);
    dos_tell_drive_table_problems("sgtcfg");
    return print_config(config_path_of_argument(argv[2]));
  }
  if (argc >= 2 && is_option(argv[1], "--set")) {
    std::vector<std::string> assignments;
    for (int i = 2; i < argc - 1; ++i) {
      if (is_option(argv[i], "--set")) continue;
      if (!is_assignment(argv[i])) return refuse_usage("--set takes LINE=VALUE words, then CONFIG");
      assignments.push_back(argv[i]);
    }
    if (assignments.empty() || is_assignment(argv[argc - 1]))
      return refuse_usage("--set takes LINE=VALUE words, then CONFIG");
    machine_start_tool(argc, argv);
    dos_tell_drive_table_problems("sgtcfg");
    return set_config(assignments, config_path_of_argument(argv[argc - 1]));
  }
  if (argc >= 2 && argv[1][0] == '-') return refuse_usage((std::string("unknown option ") + argv[1]).c_str());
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
  // Registered before the machine starts, so that it runs after the terminal
  // is given back at exit.
  std::atexit(tell_new_file_note);
  machine_start(argc, argv);
  const std::string config_path = config_path_of_argument(dos_command_tail());
  const bool existed = file_exists(config_path);
  static EditorSession session;
  run_editor(session, dos_command_tail());
  if (!existed)
    new_file_note = "sgtcfg: " + config_path +
                    " did not exist: " + (file_exists(config_path) ? "it was made\n" : "it was not made\n");
  dos_terminate(0);
}
