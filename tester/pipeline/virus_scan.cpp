// Virus scan: the scanner of SGT.CFG line 16 over the work directory, where
// the archive lies extracted (and a copy of any other upload); its result
// alone decides: 0 clean, 1 a find, above 1 a scan that failed.
#include "tester/pipeline/virus_scan.h"

#include <cstdio>

#include "common/file_helpers.h"
#include "common/scan_results.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"
#include "tester/runner/run_command.h"

namespace {

const std::string ReportIndent(31, ' ');

std::string two_digits(int n) { return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10); }

// True when both DOS paths reach the same host file.
bool same_host_file(const std::string& a, const std::string& b) {
  std::string host_a, host_b;
  return dos_host_path(a, &host_a) == dos_ok && dos_host_path(b, &host_b) == dos_ok && host_a == host_b;
}

// The scanner looks at the work directory, where an archive lies unpacked;
// what is in the upload file itself but unpacks to nothing (the program in
// front of a self-extracting archive, bytes after an archive's end, a ZIP
// comment) would pass unseen, and so would a plain upload, which has nothing
// of itself there. So a copy of the upload (with its date) is put there for
// the one command line that scans the work directory: under the upload's
// name, or, when the archive unpacked a file of that name, the first free
// SGTSCAN.000 to SGTSCAN.999, never over a file the archive left. *placed
// is the copy to take away afterwards, empty when the upload lay there
// already. False when no copy could be made.
bool place_upload_copy(const RunState& state, std::string* placed /* OUT */) {
  const std::string directory = state.config.work_dir + "\\";
  const std::string own = directory + scan_copy_name(state.upload_name);
  if (same_host_file(state.test_file, own)) return true;
  for (int n = -1; n < 1000; ++n) {
    char spare[16];
    std::snprintf(spare, sizeof spare, "SGTSCAN.%03d", n);
    const std::string copy = n < 0 ? own : directory + spare;
    if (name_exists(copy)) continue;
    if (!copy_file_new(state.test_file, copy)) return false;
    *placed = copy;
    return true;
  }
  return false;
}

void remove_placed_copy(const std::string& placed) {
  if (placed.empty()) return;
  dos_set_attributes(placed, 0);
  dos_delete(placed);
}

Ending hold_infected_upload(RunState& state) {
  show_status_line(state, "Virus Alert!", true);
  pause_ticks(36);
  state.report_text = virus_report_text(state, dos_get_date(), dos_get_time());
  move_to_holding(state, state.config.virus_holding_dir);
  show_function_line(state, "Moving to VIRUS Holding Directory", false);
  show_status_line(state, "VIRUS Detected!  Siftgate Processing Terminating!", false);
  pause_ticks(18);
  state.end_kind = EndRan;
  return finish_run(state, " ");
}

// An upload the scanner did not see whole: not known clean and not known
// infected, so it is held (never passed) in the holding directory, and the
// operator and the listing learn why, in words that say what to do.
Ending hold_unscanned_upload(RunState& state, int result) {
  note_verdict_reason(state, Reason::ScannerFailed);
  const ScanFailure failure = scan_failure_for(result);
  show_status_line(state, failure.status + ". Moving to Holding DIR", true);
  pause_ticks(12);
  state.report_text = ReportIndent + "| (" + state.upload_name + ") could not be virus scanned.";
  for (const std::string& line : failure.report_lines)
    state.report_text += state.newline + ReportIndent + "| " + line;
  state.report_text += state.newline + ReportIndent + "| It has been moved to the holding directory.";
  if (state.uploaded_by_flag)
    state.report_text += state.newline + ReportIndent + "| Uploaded By:" + state.caller_name;
  tell_operator(state.upload_name + " was not virus scanned: " + failure.note + "; held in " +
                describe_path(state.config.holding_dir));
  move_to_holding(state, state.config.holding_dir);
  state.end_kind = EndRan;
  state.failed = true;
  return finish_run(state, " ");
}

}  // namespace

ScanFailure scan_failure_for(int result) {
  const std::string code = " (result " + std::to_string(result) + ")";
  switch (result) {
    case ScanResultNotCopied:
      return {
          "Not Scanned: Work DIR Copy Failed",
          {"It could not be copied into the work", "directory: check the work drive's space."},
          "it could not be copied into the work directory for the scan; check the work drive's free space"};
    case ScanResultError:
      return {"Scanner Failed: ClamAV Error",
              {"Scanner failed: ClamAV reported an error.", "Scan the held file by hand to see which."},
              "ClamAV reported an error" + code + "; scan the held file by hand to see which"};
    case ScanResultBadCommand:
      return {"Scanner Failed: Bad Command Line",
              {"Scanner failed: it refused its command line.", "Check SGT.CFG lines 16 and 17."},
              "the scanner refused its command line" + code + "; check SGT.CFG lines 16 and 17"};
    case ScanResultNoDatabase:
      return {"Scanner Failed: No Signature Database",
              {"Scanner failed: no virus signatures.", "Run freshclam or set SGT_CLAMAV_DB."},
              "the scanner has no virus signature database" + code +
                  "; run freshclam, or set SGT_CLAMAV_DB to a database"};
    case ScanResultEncrypted:
      return {"Scan Incomplete: Encrypted Archive",
              {"It holds an encrypted archive, which the", "scanner cannot look into."},
              "it holds an encrypted archive the scanner cannot look into" + code};
    case ScanResultBeyondLimits:
      return {"Scan Incomplete: File Past Limits",
              {"It holds a file past the scanner's limits", "(size, depth or number of files)."},
              "it holds a file past the scanner's limits of size, depth or number of files" + code};
    case ScanResultDaemonFailed:
      return {
          "Scanner Failed: clamd Gave No Answer",
          {"Scanner failed: clamd gave no usable answer.", "Check clamd, or stop it to use clamscan."},
          "clamd gave no usable answer" + code + "; check clamd, or stop it so that SCAN.EXE uses clamscan"};
    case ScanResultNotInstalled:
      return {"Scanner Failed: ClamAV Not Installed",
              {"Scanner failed: ClamAV is not installed.", "Install clamav."},
              "ClamAV is not installed" + code + "; install clamav"};
    case 2:  // DOS's EXEC errors, as the shell gives them back: file not found,
    case 3:  // path not found, access denied, not enough memory, bad format
    case 5:
    case 8:
    case 11:
      return {"Scanner Failed: Not Started",
              {"Scanner failed: it could not be started",
               "(DOS error " + std::to_string(result) + "): check SGT.CFG line 16."},
              "the scanner could not be started (DOS error " + std::to_string(result) +
                  "); check SGT.CFG line 16 and that the program runs"};
    default:
      return {"Scanner Failed: Result " + std::to_string(result),
              {"Scanner failed: it ended with result " + std::to_string(result) + ".",
               "Scan the held file by hand to see why."},
              "the scanner ended with result " + std::to_string(result) +
                  "; scan the held file by hand to see why"};
  }
}

std::string scan_copy_name(const std::string& upload_name) {
  const std::string name = dos_name_part(upload_name);
  return name.empty() || name == "." || name == ".." ? "UPLOAD" : name;
}

std::string scan_command_line(const Config& config) {
  const bool scan_exe = config.scanner_path.find("SCAN.EXE") != std::string::npos;
  return config.scanner_path + " " + config.work_dir + (scan_exe ? "\\*.* /A /SUB " : "\\*.* ") +
         config.scan_options;
}

std::string virus_report_text(const RunState& state, const DosDate& date, const DosTime& time) {
  return ReportIndent + "| " + two_digits(time.hour) + ":" + two_digits(time.minute) + " (" +
         two_digits(date.month) + "/" + two_digits(date.day) + "/" + two_digits(date.year % 100) + ")  '" +
         state.caller_name + "' U/L'd a" + state.newline + ReportIndent + "| Virus-Infected Program!";
}

StageEnd scan_for_viruses(RunState& state) {
  show_function_line(state, "Scanning for Viruses", false);
  std::string placed;
  if (!place_upload_copy(state, &placed)) {
    remove_placed_copy(placed);
    return hold_unscanned_upload(state, ScanResultNotCopied);
  }
  begin_scanner_capture();
  state.result_code = int16_t(run_command(state, scan_command_line(state.config)));
  if (StageEnd stopped = end_if_stopped(state)) return stopped;
  state.scanner_finding = end_scanner_capture();
  remove_placed_copy(placed);
  if (StageEnd ending = end_if_not_run(state)) return ending;
  if (state.result_code == ScanResultFound) {
    note_verdict_reason(state, Reason::Virus);
    return hold_infected_upload(state);
  }
  if (state.result_code > ScanResultFound) return hold_unscanned_upload(state, state.result_code);
  show_status_line(state, "VIRUS Scanning Uneventful (No Viruses Detected!)", false);
  pause_ticks(9);
  return std::nullopt;
}

void note_missing_scanner(RunState& state) {
  note_verdict_reason(state, Reason::NotScanned);
  tell_operator(state.upload_name + " was not virus scanned: the scanner " +
                describe_path(state.config.scanner_path) +
                " that SGT.CFG line 16 names is not there, so the scan is skipped; correct line 16");
}
