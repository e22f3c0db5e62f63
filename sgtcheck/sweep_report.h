// What a sweep tells the operator: NDJSON (one object per swept file, and one
// per file a listing names that is not there), a CSV table, and one HTML page
// that needs no network (a table per verdict, duplicates grouped, sortable).
// Every text in them comes from the tree or an archive, so every one is
// escaped for where it lands.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sgtcheck/sweep_db.h"

struct SweepCounts {
  size_t done = 0, passed = 0, held = 0, infected = 0, not_allowed = 0, untested = 0, known = 0,
         duplicates = 0;
};

struct SweepReportLine {
  const SweepRow* row = nullptr;
  std::string duplicate_of;  // empty: none
  int listed = -1;           // 1 in its directory's listing, 0 not, -1 no listing
  bool known = false;        // taken from the database, not tested now
};

using MissingFiles = std::vector<std::pair<std::string, std::string>>;  // (listing, name)

// One line of the NDJSON report.
std::string sweep_json_line(const SweepReportLine& line);
// A CSV field: quoted when it must be, and a leading = + - @ made harmless
// to a spreadsheet.
std::string csv_field(const std::string& text);
// Text for HTML, every markup character escaped.
std::string html_escaped(const std::string& text);

bool write_ndjson_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                         const MissingFiles& missing);
bool write_csv_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                      const SweepCounts& counts);
bool write_html_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                       const MissingFiles& missing, const SweepCounts& counts);
