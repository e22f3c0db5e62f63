// The first check of an archive pass: the archiver tests the upload; a damaged archive
// goes to the holding directory and ends the pass, a sound one is unpacked into
// the work directory (the current directory) for the stages after it.
#include "tester/pipeline/test_and_extract.h"

#include <string>

#include "common/timing.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/verdict.h"
#include "tester/runner/run_command.h"

namespace {

// A damaged archive: the holding directory, the report, and the fail file.
Ending reject_damaged_archive(RunState& state) {
  note_verdict_reason(state, Reason::Damaged);
  return hold_failed_upload(state, "Failed Integrity Test. Moving File to Holding DIR",
                            "has failed integrity testing");
}

}  // namespace

StageEnd test_and_extract(RunState& state) {
  show_function_line(state, "Testing archive for integrity", false);
  state.result_code = static_cast<int16_t>(run_command(state, state.test_command + state.test_file));
  if (StageEnd ending = end_if_not_run(state)) return ending;
  if (state.result_code > 0) return reject_damaged_archive(state);
  show_status_line(state, "Archive Integrity Check Successful", false);
  show_function_line(state, "Uncompressing File", false);
  state.result_code = static_cast<int16_t>(run_command(state, state.extract_command + state.test_file));
  if (StageEnd ending = end_if_not_run(state)) return ending;
  // An extraction that failed (the work directory's drive full, an archive
  // that unpacks past the extraction limits, members that could only be links
  // or devices) would leave the later stages, the virus scan among them,
  // looking at part of the upload while the caller is told it passed. Such an
  // upload is held like a damaged one instead; the status line and the
  // report tell the board's own limits from a fault of the archive.
  if (state.result_code == BoardLimitResult)
    return hold_beyond_board_limits(state, extraction_limit_reason(state, "its extraction", false));
  if (state.result_code > 0) return reject_damaged_archive(state);
  show_status_line(state, "Files Uncompressed Successfully", false);
  pause_ticks(18);
  return std::nullopt;
}
