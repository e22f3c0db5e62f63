// The virus scan of a pass: the virus scanner over the work directory; a find ends
// the pass in the virus holding directory.
#pragma once
#include <string>
#include <vector>

#include "platform/dos_clock.h"
#include "tester/run_state.h"

// Runs the configured scanner over the work directory, with a copy of the
// upload file itself placed there for the scan (an archive's own bytes are
// scanned as well as what it unpacked to; a plain upload, a GIF or TeleDisk
// image among them, has nothing else there). Result 0 or less: the pass goes on; 1: a find,
// and the pass ends with the upload in virus_holding_dir and PCBPASS.TXT;
// above 1: the scan failed (SCAN.EXE's results, common/scan_results.h), and
// the pass ends with the upload in holding_dir, PCBFAIL.TXT and the reason
// on the status line, in the listing and on standard error. The driver calls
// it when the scanner is present.
StageEnd scan_for_viruses(RunState& state);

// A scanner that line 16 names but that is not there: the scan is skipped
// and the pass goes on (its result files as without a scanner), but the
// operator learns it on standard error every pass, and the verdict record
// gets the reason "not_scanned", so that no hook takes the upload for
// scanned.
void note_missing_scanner(RunState& state);

// What a failed scan is told as: the status line (without its ". Moving to
// Holding DIR"), the listing's lines between the upload's name and the
// holding directory (each at most 44 characters after its "| "), and the
// operator's note. result is the scanner's, or ScanResultNotCopied.
struct ScanFailure {
  std::string status;
  std::vector<std::string> report_lines;
  std::string note;
};
// The upload could not be copied where the scanner looks.
constexpr int ScanResultNotCopied = -1;
ScanFailure scan_failure_for(int result);

// scanner_path, a blank, work_dir, "\*.* /A /SUB " for a scanner whose path
// holds SCAN.EXE (else "\*.* "), and scan_options.
std::string scan_command_line(const Config& config);
// The name of the upload's copy in the work directory: the upload's
// name with anything before a "/" or ":" dropped (DOS takes both in paths, and
// the copy must land in the work directory whatever the command line said),
// UPLOAD when nothing is left.
std::string scan_copy_name(const std::string& upload_name);
// The two report lines of a find, with the time and date of the find.
std::string virus_report_text(const RunState& state, const DosDate& date, const DosTime& time);
