// The TeleDisk check: TDCHECK.EXE (configuration line 14) checks one image, and
// its result decides: greater than 0 is a damaged image.
#include "tester/pipeline/teledisk_check.h"

#include "tester/callerio/status_screen.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/file_rejection.h"
#include "tester/pipeline/verdict.h"
#include "tester/runner/run_command.h"

StageEnd test_teledisk(RunState& state, const std::string& path) {
  const std::string name = tested_file_name(path);
  show_function_line(state, "Testing TeleDisk File (" + name + ") for Integrity", false);
  // Decided on the full result: a code the 16-bit field would wrap to 0 or
  // below still counts as a failure.
  const int result = run_command(state, state.config.tdcheck_path + " " + path);
  if (StageEnd ending = end_if_not_run(state)) return ending;
  state.result_code = static_cast<int16_t>(result);
  if (result <= 0) {
    show_status_line(state, "TeleDisk File (" + name + ") Passed Integrity Check", false);
    return std::nullopt;
  }
  show_status_line(state, "(" + name + ") failed Integrity Check.  Moving to Holding DIR.", false);
  note_verdict_reason(state, Reason::TeleDisk);
  return reject_for_tested_file(state, "| (" + name + ") has failed TDCHECK integrity",
                                "| testing!. It has been moved to the holding", "| directory.");
}
