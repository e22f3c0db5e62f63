// The one ending for uploads the board could not test within its limits.
#include "tester/pipeline/board_limits.h"

#include "platform/dos_files.h"
#include "tester/pipeline/conversion.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"

int64_t work_disk_free_bytes(const RunState& state) {
  DosDiskSpace space;
  if (dos_get_directory_space(state.config.work_dir, &space) != dos_ok) return -1;
  return int64_t(space.free_clusters) * space.sectors_per_cluster * space.bytes_per_sector;
}

std::string extraction_limit_reason(const RunState& state, const std::string& what, bool inner) {
  const int64_t free = work_disk_free_bytes(state);
  const std::string work = describe_path(state.config.work_dir);
  const std::string left = " (" + std::to_string(free) + " bytes free on it now)";
  const std::string limits =
      "more than the extraction limits allow (SGT_EXTRACT_MAX_BYTES, SGT_EXTRACT_MAX_FILES" +
      std::string(inner
                      ? ", and half the space free on the disk of the work directory when the inner archives "
                        "were begun"
                      : "") +
      ")";
  if (free >= 0 && free < NearlyFullBytes)
    return what + " filled the disk of the work directory " + work + left +
           ": give the work directory more room";
  // The stage gives an inner archive at most half of what the disk had free,
  // so only the limits can have stopped it. A whole upload is limited by the
  // settings alone: what it unpacked is gone again, and the disk may have
  // been the smaller of the two.
  if (inner) return what + " would unpack to " + limits;
  return what + " filled the disk of the work directory " + work + left + " or would unpack to " + limits;
}

Ending hold_beyond_board_limits(RunState& state, const std::string& why) {
  note_verdict_reason(state, Reason::UnpackLimits);
  undo_conversion_in_progress(state);
  const bool archive = is_archive(state.arrived_as);
  const std::string verb = archive ? "unpacked" : "tested";
  tell_operator(state.upload_name + " could not be " + verb + " within the board's limits: " + why +
                "; it goes to the holding directory " + describe_path(state.config.holding_dir));
  return hold_failed_upload(
      state,
      (archive ? "Archive" : "Upload") + std::string(" could not be ") + verb + " within the board's limits",
      "could not be " + verb + " within the board's limits");
}

StageEnd end_if_not_run(RunState& state) {
  if (StageEnd stopped = end_if_stopped(state)) return stopped;
  if (!state.not_run_reason.empty()) return hold_beyond_board_limits(state, state.not_run_reason);
  return std::nullopt;
}
