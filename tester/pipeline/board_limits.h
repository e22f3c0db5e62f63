// Uploads the board could not test within its own limits: an extraction that
// filled the work directory's disk or went past the extraction bounds, inner
// archives nested past the stage's bounds, a program the swap executor found
// no room to run where its failure would have read as the upload's fault,
// a work directory another pass kept. None of these is the caller's fault, so such an upload is
// held with words that say it is the board's, and the operator learns on
// standard error what to change.
#pragma once
#include <cstdint>
#include <string>

#include "tester/run_state.h"

// The result the archiver stand-ins give for an extraction that the board
// could not carry out (the extraction limits, a full target disk), as
// Info-ZIP's unzip does for a full disk.
constexpr int BoardLimitResult = 50;

// Free bytes of the file system the work directory lies on (which need not be
// its drive root's); -1 when it cannot be told.
int64_t work_disk_free_bytes(const RunState& state);

// A work disk with less than this free is full for any file worth unpacking.
constexpr int64_t NearlyFullBytes = 64 * 1024;

// Holds the upload: the status line "Archive could not be unpacked within the
// board's limits" (for a GIF, TeleDisk or other upload "Upload could not be
// tested within the board's limits"), the report "| (NAME) could not be
// unpacked within the board's limits" (or "could not be tested ...") with the
// usual second line, the holding directory and PCBFAIL.TXT; why goes to
// standard error for the operator. The words follow the type the upload
// came in with. A conversion under way is undone first.
Ending hold_beyond_board_limits(RunState& state, const std::string& why);

// After an outside program whose failure the stage would read as the
// upload's (a damaged archive, a find, a failed check): the stopped ending
// when the host asked the pass to stop; when it was not run at all
// (state.not_run_reason), the pass ends as the board's limit with that
// reason; otherwise nothing happens. Stages whose failure is only that
// operation's (conversion, advertisement, comment, description, prohibited
// files) read the result as it is.
StageEnd end_if_not_run(RunState& state);

// The reason for standard error when an extraction (what: "its extraction",
// "its inner archive X.ZIP") gave BoardLimitResult: the work disk is full
// (with what it has left), or the extraction would have gone past the limits
// given to it (for an inner archive, inner true, they include half the work
// disk's free space).
std::string extraction_limit_reason(const RunState& state, const std::string& what, bool inner);
