// What SCAN.EXE asks of ClamAV so that nothing an extraction can leave in the
// work directory is passed unscanned as clean: limits that reach past the
// extractions' own, alerts for encrypted archives and for files past a limit
// (ClamAV otherwise skips both and calls the scan clean), and the same of a
// clamd, judged from its configuration file, before the daemon is trusted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dos_tools/shared/archive_extract.h"

struct ScanLimits {
  int64_t file_bytes = 0;   // the largest file scanned whole
  int64_t scan_bytes = 0;   // the data scanned out of one file (an archive and what it holds)
  int64_t files = 0;        // the files scanned out of one archive
  int directory_depth = 0;  // directories below the scanned one
  int archive_depth = 0;    // archives inside archives
};

// Limits that cover whatever one extraction within limits may have made.
ScanLimits scan_limits_for(const ExtractLimits& extract);

// clamscan's options for those limits, the alerts, and no time limit per
// file (a file that takes too long would be "assumed clean"; the child
// time-out of the tester ends a scan that never finishes).
std::vector<std::string> clamscan_limit_arguments(const ScanLimits& limits);

// The LocalSocket of a clamd.conf text; empty when it names none.
std::string clamd_local_socket(const std::string& config_text);
// Any setting of a clamd.conf text by name (any case), the last one counting;
// empty when it is not there.
std::string clamd_setting(const std::string& config_text, const std::string& name);

// What in a clamd.conf text falls short of the same guarantees, one
// operator-readable item each ("MaxDirectoryRecursion 15 is below 64");
// empty when the daemon may be trusted with the scan. Settings missing from
// the text count with clamd's own defaults.
std::vector<std::string> clamd_shortfalls(const std::string& config_text, const ScanLimits& limits);

// The result ClamAV's report (lines "path: NAME FOUND", as clamscan prints
// them or SCAN.EXE writes the daemon's replies) stands for: ScanResultFound
// when a line names a virus; ScanResultEncrypted or ScanResultBeyondLimits
// when every FOUND line is only ClamAV's alert that it could not look
// inside a file (Heuristics.Encrypted.*, Heuristics.Limits.Exceeded.*);
// ScanResultClean when no line is a find.
int classify_finds(const std::string& report);
