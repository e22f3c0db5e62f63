// Refusing programs that would start where the files of uploads lie.
#include "tester/runner/program_places.h"

#include "platform/dos_exec.h"
#include "tester/runner/run_command.h"

std::string programs_among_uploads_refusal(RunState& state, const std::string& command_line) {
  // Registered once each; an empty line (no virus directory) is skipped.
  dos_exec_refuse_directory(state.config.work_dir, "the work directory");
  std::string upload_dir = state.upload_dir;
  if (upload_dir.size() > 1 && upload_dir.back() == '\\' && upload_dir[upload_dir.size() - 2] != ':')
    upload_dir.pop_back();
  dos_exec_refuse_directory(upload_dir, "the upload directory");
  dos_exec_refuse_directory(state.config.holding_dir, "the holding directory");
  dos_exec_refuse_directory(state.config.virus_holding_dir, "the virus holding directory");
  std::string why;
  if (state.config.swap_enabled) {
    std::string program, arguments;
    split_swap_command(command_line, &program, &arguments);
    why = dos_exec_refusal(program);
  } else {
    why = dos_command_refusal(command_line);
  }
  if (why.empty()) return why;
  return why +
         ": give the program's directory in SGT.CFG (lines 5, 7 and 9 for the archivers, 14 for TDCHECK, 16 "
         "for the scanner), a directory no upload reaches";
}
