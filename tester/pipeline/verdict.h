// The verdict of a pass for the host's callers. PCBoard sees only the result
// file and exit code 0; a Linux board's hook gets the same outcome told
// apart: SGT_VERDICT names a host file that receives it as JSON, SGT_LOG a
// host file (or "syslog") that receives one line per pass.
#pragma once
#include <string>

#include "common/verdict_json.h"
#include "tester/run_state.h"

// Why the pass is ending. Set by the ending itself, just before it holds the
// upload.
void note_verdict_reason(RunState& state, Reason reason);

// The scanner's console output is read while it runs (a hook on the BIOS
// teletype service, which the child-output window writes through), so that
// the names of what it found can be told. end_ gives them, ", " between.
void begin_scanner_capture();
std::string end_scanner_capture();
// The names in a scanner's output: every line "...: NAME FOUND".
std::string scanner_finds(const std::string& output);

// The outcome of the pass as it stands: the reason (and the verdict it
// gives), where the upload is now, the finished description from UPDESC,
// the report filed with a held upload, the counts and dates.
Outcome outcome_of(const RunState& state);
// The verdict record of an outcome, by siftgate, seconds up to now.
VerdictRecord verdict_record(const Outcome& outcome);
// Writes the record to SGT_VERDICT and the log line to SGT_LOG when they are
// set. Called once, at the very end of the pass (finish_run, the refused
// configuration).
void publish_verdict(const Outcome& outcome);
