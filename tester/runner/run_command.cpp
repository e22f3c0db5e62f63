// run_command: the frame and child-output window around one outside program,
// run through the command shell or the swap executor.
#include "tester/runner/run_command.h"

#include <algorithm>

#include "common/screen.h"
#include "platform/dos_exec.h"
#include "platform/machine.h"
#include "tester/callerio/serial.h"
#include "tester/runner/child_window.h"
#include "tester/runner/exit_code_catcher.h"
#include "tester/runner/program_places.h"
#include "tester/runner/swap_executor.h"

namespace {

// swap_and_exec's statuses for a program it did not run: the memory chain
// was not as it must be, or nothing (XMS, EMS, the swap file) took the image.
constexpr int SwapStatusChain = 1, SwapStatusNoRoom = 2;

// Why the swap executor ran nothing, for the operator.
std::string swap_failure_reason(const RunState& state, const std::string& program, int status) {
  if (status == SwapStatusChain)
    return "the swap executor could not give SIFTGATE's memory up to run " + program +
           " (its memory blocks are not as expected)";
  return "the swap executor found no room for SIFTGATE's image to run " + program +
         ": no XMS or EMS took it, and the swap file " + state.config.node_dir + "\\Swap.fil" +
         " could not be written (is the node directory's disk full?)";
}

constexpr int FrameTop = 18, FrameLeft = 1, FrameBottom = 25, FrameRight = 80;
constexpr int DoubleLine = 2;
constexpr int FrameAttribute = 0x71;  // blue on light grey
constexpr int WindowTop = 19, WindowLeft = 2, WindowBottom = 24, WindowRight = 79;
constexpr int WindowAttribute = 0x0E;  // yellow on black
constexpr int BlankAttribute = 0x07;   // light grey on black

// The shell path. The code comes from the catcher, as the first program that
// ended under the shell reported it. A shell that could not be started at all
// ended nothing, and the catcher would still hold the code of an earlier run
// (0 at first): such a run counts as failed with DOS's EXEC error, or with
// "file not found" when no shell is named, so that it is never taken for a
// passed test.
int run_through_shell(const std::string& command_line) {
  arm_exit_code_catcher();
  std::string shell;
  if (!dos_get_environment("COMSPEC", &shell) || shell.empty()) return dos_file_not_found;
  uint8_t return_code = 0;
  const DosError error = dos_exec(shell, " /C " + command_line, &return_code);
  if (error != dos_ok) return error;
  // EXEC always delivers the shell's termination, so the catcher has fired;
  // should a hook have kept it from the catcher, the shell's own code stands.
  if (exit_code_catcher_armed()) return return_code;
  return caught_exit_code();
}

}  // namespace

void split_swap_command(const std::string& command_line, std::string* program, std::string* arguments) {
  size_t found = command_line.find(".EXE");
  if (found == std::string::npos) found = command_line.find(".COM");
  const size_t p = found == std::string::npos ? 0 : found + 1;  // 1-based
  const size_t program_length = std::min(command_line.size(), p + 3);
  *program = command_line.substr(0, program_length);
  const size_t rest = command_line.find_first_not_of(' ', program_length);
  *arguments = rest == std::string::npos ? "" : command_line.substr(rest);
}

int run_command(RunState& state, const std::string& command_line) {
  // Asked to stop, the pass starts nothing more: the caller finishes it.
  if (machine_stop_requested()) return StoppedResult;
  // A program that would start where uploads lie is never run; the stage
  // that asked ends the pass as the board's limit (end_if_stopped).
  state.refused_program = programs_among_uploads_refusal(state, command_line);
  if (!state.refused_program.empty()) return RefusedProgramResult;
  int exit_code = 0;
  state.not_run_reason.clear();
  draw_box(FrameTop, FrameLeft, FrameBottom, FrameRight, DoubleLine, FrameAttribute);
  open_child_window(WindowTop, WindowLeft, WindowBottom, WindowRight, WindowAttribute);
  int result;
  if (state.config.swap_enabled) {
    std::string program, arguments;
    split_swap_command(command_line, &program, &arguments);
    // The serial receive handler is above the swap boundary: its IRQ stays
    // masked (and the caller held back) while the program is out of memory.
    serial_suspend();
    result = swap_and_exec(program, arguments, &exit_code, state.config.node_dir + "\\Swap.fil",
                           state.config.node_dir);
    serial_resume();
    // Nothing was run: the status is this operation's failure, and the
    // reason is kept for the stages that must not read it as the upload's
    // fault (a damaged archive, a find).
    if (result == SwapStatusChain || result == SwapStatusNoRoom)
      state.not_run_reason = swap_failure_reason(state, program, result);
  } else {
    result = run_through_shell(command_line);
  }
  close_child_window();
  clear_rect(FrameTop, FrameLeft, FrameBottom, FrameRight, BlankAttribute);
  if (exit_code > 0) result = exit_code;
  // A stop during the run ended the program with everything it started; its
  // result means nothing, and the caller finishes the pass.
  if (machine_stop_requested()) return StoppedResult;
  return result;
}
