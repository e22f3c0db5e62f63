// The configuration check. Each finding is one line; a FAULT is what would
// make every pass refuse its configuration, hold its upload untested or fail
// a stage for the board's sake, a note what a sysop should know but a pass
// survives.
#include "tester/pipeline/config_check.h"

#include <cstdio>

#include "common/file_helpers.h"
#include "common/scan_results.h"
#include "common/sgt_config.h"
#include "platform/devices.h"
#include "platform/dos_bulk.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "tester/pipeline/operator_notes.h"

namespace {

struct Findings {
  int faults = 0;
};

void say(Findings& findings, const char* kind, const std::string& text) {
  if (kind[0] == 'F') ++findings.faults;
  std::printf("%-6s %s\n", kind, text.c_str());
}

// "line 2 (SIFTGATE Work Directory)"; a setting of the host (line 0) by its
// name alone.
std::string line_name(int line, const char* label) {
  return line == 0 ? std::string(label) : "line " + std::to_string(line) + " (" + label + ")";
}

// The host path of a DOS path, or why there is none: a drive not in the
// table, or a directory on the way that is not there.
bool host_of(Findings& findings, int line, const char* label, const std::string& dos, std::string* host) {
  const DosError error = dos_host_path(dos, host);
  if (error == dos_ok) return true;
  if (error == dos_invalid_drive)
    say(findings, "FAULT",
        line_name(line, label) + " " + dos + ": its drive is not in the drive table " +
            dos_drive_table_text());
  else
    say(findings, "FAULT",
        line_name(line, label) + " " + dos + " is not there (no such directory on the way)");
  return false;
}

bool is_directory(const std::string& dos) {
  uint16_t attributes = 0;
  return dos_get_attributes(dos, &attributes) == dos_ok && (attributes & AttrDirectory) != 0;
}

bool inside(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer.back() == '/' || inner[outer.size()] == '/'));
}

std::string real_or_same(const std::string& host) {
  std::string real;
  return host_real_path(host, &real) ? real : host;
}

void check_directory(Findings& findings, int line, const char* label, const std::string& dos,
                     bool may_be_made) {
  if (dos.empty()) {
    say(findings, "FAULT", line_name(line, label) + " is empty");
    return;
  }
  std::string host;
  if (!host_of(findings, line, label, dos, &host)) return;
  const std::string shown = line_name(line, label) + " " + dos + " (host " + host + ")";
  // A directory reached through a link that no drive maps is where the
  // board's files could be emptied or written by mistake; a pass refuses it.
  DosHostLocation location;
  if (dos_host_location(dos, &location) == dos_ok && location.through_link) {
    say(findings, "FAULT",
        shown + " is reached through a symbolic link (to " + location.real_path +
            "); map the real directory as a drive instead");
    return;
  }
  if (!is_directory(dos)) {
    if (may_be_made)
      say(findings, "note", shown + " is not there yet: the first pass makes it");
    else
      say(findings, "FAULT", shown + " is not there");
    return;
  }
  HostFileInfo info;
  if (host_stat(host, &info) != HostFileOk || !info.writable)
    say(findings, "FAULT", shown + " is not writable");
  else
    say(findings, "ok", shown);
}

void check_work_directory(Findings& findings, const Config& config) {
  check_directory(findings, 2, "SIFTGATE Work Directory", config.work_dir, true);
  std::string work;
  if (config.work_dir.empty() || dos_host_path(config.work_dir, &work) != dos_ok) return;
  const std::string full = line_name(2, "SIFTGATE Work Directory") + " " + config.work_dir;
  std::string dos_full;
  if (dos_full_path(config.work_dir, &dos_full) == dos_ok && dos_full.size() <= 3) {
    say(findings, "FAULT", full + " is a drive's root: emptying it would empty the drive");
    return;
  }
  work = real_or_same(work);
  const struct {
    int line;
    const char* label;
    const std::string& dos;
  } others[] = {{1, "BBS Node Directory", config.node_dir},
                {3, "Holding Directory for Non-virus Rejects", config.holding_dir},
                {4, "VIRUS Holding Directory", config.virus_holding_dir}};
  for (const auto& other : others) {
    std::string host;
    if (other.dos.empty() || dos_host_path(other.dos, &host) != dos_ok) continue;
    host = real_or_same(host);
    if (inside(host, work) || inside(work, host))
      say(findings, "FAULT",
          full + " and " + line_name(other.line, other.label) + " " + other.dos +
              " overlap: emptying the work directory would take the other with it");
  }
}

void check_file(Findings& findings, int line, const char* label, const std::string& dos, const char* kind) {
  if (dos.empty()) return;
  std::string host;
  if (!host_of(findings, line, label, dos, &host)) return;
  const std::string shown = line_name(line, label) + " " + dos + " (host " + host + ")";
  if (file_exists(dos))
    say(findings, "ok", shown);
  else
    say(findings, kind, shown + " is not there");
}

void check_program(Findings& findings, int line, const char* label, const std::string& directory,
                   const char* program) {
  check_file(findings, line, label, directory + program, "FAULT");
}

// The reject listing: its directory must be there and writable, and a listing
// that is a link is written through only inside the drives.
void check_listing(Findings& findings, const std::string& listing) {
  if (listing.empty()) {
    say(findings, "note", line_name(23, "reject listing") + " is empty: moved uploads get no entry");
    return;
  }
  std::string host;
  if (!host_of(findings, 23, "reject listing", listing, &host)) return;
  const size_t cut = listing.find_last_of('\\');
  const std::string directory =
      cut == std::string::npos || cut < 3 ? listing.substr(0, 3) : listing.substr(0, cut);
  if (!is_directory(directory)) {
    say(findings, "FAULT", line_name(23, "reject listing") + " " + listing + ": its directory is not there");
    return;
  }
  HostFileInfo info;
  if (host_lstat(host, &info) == HostFileOk && info.kind == HostEntryKind::Link) {
    std::string real, dos;
    if (!host_real_path(host, &real) || !dos_path_of_host(real, &dos)) {
      say(findings, "FAULT",
          line_name(23, "reject listing") + " " + listing + " is a link to a file outside every drive");
      return;
    }
  }
  say(findings, "ok", line_name(23, "reject listing") + " " + listing + " (host " + host + ")");
}

// SCAN.EXE of drive Z: checks itself (ClamAV installed, the database it loads,
// clamd and its limits) when asked with --check; another scanner is only
// looked for.
void check_scanner(Findings& findings, const Config& config) {
  if (config.scanner_path.empty()) {
    say(findings, "note",
        line_name(16, "Location & Name of SCAN.EXE") + " is empty: uploads are not scanned");
    return;
  }
  check_file(findings, 16, "Location & Name of SCAN.EXE", config.scanner_path, "FAULT");
  if (!file_exists(config.scanner_path)) return;
  std::fflush(stdout);
  uint8_t code = 0;
  const DosError started = dos_exec(config.scanner_path, " --check", &code);
  tool_console_flush();
  if (started != dos_ok)
    say(findings, "FAULT",
        "the scanner " + config.scanner_path + " cannot be started (DOS error " +
            std::to_string(int(started)) + ")");
  else if (code >= ScanResultError)
    ++findings.faults;  // the scanner's own FAULT line said why
  else if (code != 0)
    say(findings, "FAULT",
        "the scanner " + config.scanner_path + " ended with " + std::to_string(int(code)) +
            ": it is not SiftGate's SCAN.EXE, or cannot check itself");
}

}  // namespace

int check_configuration(const std::string& config_name) {
  Findings findings;
  std::string drives;
  // A typo in the table is a fault: a drive left out or mapped to a
  // directory that is not there fails every pass that uses it.
  for (const std::string& problem : dos_drive_table_problems()) say(findings, "FAULT", problem);
  if (!dos_get_environment("SGT_DRIVES", &drives) || drives.empty())
    say(findings, "note", "SGT_DRIVES is not set: drive C: is the host's /, " + dos_drive_table_text());
  else if (dos_drive_table_problems().empty())
    say(findings, "ok", "drive table " + dos_drive_table_text());
  const int lines = count_lines(config_name);
  if (lines != ConfigLineCount) {
    say(findings, "FAULT",
        "configuration " + describe_path(config_name) + " is refused (the reason follows on standard error)");
    note_refused_configuration(config_name, lines);
    std::fflush(stdout);
    return 1;
  }
  say(findings, "ok", "configuration " + describe_path(config_name) + ": 35 lines with CR LF");
  const Config config = read_config(config_name);

  check_directory(findings, 1, "BBS Node Directory", config.node_dir, false);
  check_work_directory(findings, config);
  check_directory(findings, 3, "Holding Directory for Non-virus Rejects", config.holding_dir, false);
  check_directory(findings, 4, "VIRUS Holding Directory", config.virus_holding_dir, false);

  std::string shell;
  dos_get_environment("COMSPEC", &shell);
  check_file(findings, 0, "COMSPEC", shell, "FAULT");
  if (config.accept_zip) {
    check_program(findings, 5, "Loc of PKZIP.EXE and PKUNZIP.EXE", config.zip_dir, "PKUNZIP.EXE");
    check_program(findings, 5, "Loc of PKZIP.EXE and PKUNZIP.EXE", config.zip_dir, "PKZIP.EXE");
  }
  if (config.accept_lha) check_program(findings, 7, "Loc of LHA.EXE", config.lha_dir, "LHA.EXE");
  if (config.accept_arj) check_program(findings, 9, "Loc of ARJ.EXE", config.arj_dir, "ARJ.EXE");
  if (config.accept_teledisk && !config.tdcheck_path.empty())
    check_file(findings, 14, "Path and Name of TDCHECK.EXE", config.tdcheck_path, "FAULT");
  check_file(findings, 21, "Path & Name of an AD File to add", config.ad_file, "note");
  check_file(findings, 22, "Path & Name of File with Files to Delete", config.prohibited_list, "note");
  check_listing(findings, config.reject_listing);
  check_file(findings, 30, "Path & Name of a ZIP/ARJ Comment File", config.comment_file, "note");
  check_scanner(findings, config);

  std::printf("%s: %d fault%s\n", findings.faults == 0 ? "a pass can run" : "no pass can run as configured",
              findings.faults, findings.faults == 1 ? "" : "s");
  std::fflush(stdout);
  return findings.faults == 0 ? 0 : 1;
}
