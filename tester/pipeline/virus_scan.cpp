// Virus scan: the scanner of SGT.CFG line 16 over the work directory, where
// the archive lies extracted; its result alone decides.
#include "tester/pipeline/virus_scan.h"

#include "common/file_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/holding.h"
#include "tester/runner/run_command.h"

namespace {

const std::string ReportIndent(31, ' ');
// What the scanner result is taken as when the upload could not be put
// where the scanner looks: not known clean, so held as a find.
constexpr int ResultNotScanned = 1;

std::string two_digits(int n) { return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10); }

// True when both DOS paths reach the same host file.
bool same_host_file(const std::string& a, const std::string& b) {
  std::string host_a, host_b;
  return dos_host_path(a, &host_a) == dos_ok && dos_host_path(b, &host_b) == dos_ok && host_a == host_b;
}

// An upload that is not an archive has nothing of itself in the work
// directory, and the scan there would pass a program unscanned: a copy is
// put there (with its date) for the one command line that scans the work
// directory. *placed is the copy to take away afterwards, empty when the
// upload lay there already. False when no copy could be made.
bool place_plain_upload(const RunState& state, std::string* placed /* OUT */) {
  const std::string copy = state.config.work_dir + "\\" + scan_copy_name(state.upload_name);
  if (same_host_file(state.test_file, copy)) return true;
  if (!copy_file(state.test_file, copy)) return false;
  *placed = copy;
  return true;
}

void remove_placed_copy(const std::string& placed) {
  if (placed.empty()) return;
  dos_set_attributes(placed, 0);
  dos_delete(placed);
}

[[noreturn]] void hold_infected_upload(RunState& state) {
  show_status_line(state, "Virus Alert!", true);
  pause_ticks(36);
  state.report_text = virus_report_text(state, dos_get_date(), dos_get_time());
  move_to_holding(state, state.config.virus_holding_dir);
  show_function_line(state, "Moving to VIRUS Holding Directory", false);
  show_status_line(state, "VIRUS Detected!  Siftgate Processing Terminating!", false);
  pause_ticks(18);
  state.end_kind = EndRan;
  finish_run(state, " ");
}

}  // namespace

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

void scan_for_viruses(RunState& state) {
  show_function_line(state, "Scanning for Viruses", false);
  std::string placed;
  if (!is_archive(state.upload_type) && !place_plain_upload(state, &placed)) {
    state.result_code = ResultNotScanned;
  } else {
    state.result_code = int16_t(run_command(state, scan_command_line(state.config)));
  }
  remove_placed_copy(placed);
  if (state.result_code > 0) hold_infected_upload(state);
  show_status_line(state, "VIRUS Scanning Uneventful (No Viruses Detected!)", false);
  pause_ticks(9);
}
