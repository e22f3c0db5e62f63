// The virus scan of a pass: the virus scanner over the work directory; a find ends
// the pass in the virus holding directory.
#pragma once
#include <string>

#include "platform/dos_clock.h"
#include "tester/run_state.h"

// Runs the configured scanner over the work directory (for an upload that is
// not an archive, over a copy of it placed there for the scan). Result 0 or
// less: the pass goes on; greater than 0: a find, and the pass ends with the
// upload in virus_holding_dir and PCBPASS.TXT. The driver calls it only for
// upload types below GIF with the scanner present.
void scan_for_viruses(RunState& state);

// scanner_path, a blank, work_dir, "\*.* /A /SUB " for a scanner whose path
// holds SCAN.EXE (else "\*.* "), and scan_options.
std::string scan_command_line(const Config& config);
// The name of the copy of a plain upload in the work directory: the upload's
// name with anything before a "/" or ":" dropped (DOS takes both in paths, and
// the copy must land in the work directory whatever the command line said),
// UPLOAD when nothing is left.
std::string scan_copy_name(const std::string& upload_name);
// The two report lines of a find, with the time and date of the find.
std::string virus_report_text(const RunState& state, const DosDate& date, const DosTime& time);
