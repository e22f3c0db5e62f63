// The sweep's reports.
#include "sgtcheck/sweep_report.h"

#include <map>

#include "common/verdict_json.h"
#include "platform/host_outputs.h"

namespace {

std::string json_or_null(const std::string& text) { return text.empty() ? "null" : json_string(text); }

const char* const VerdictOrder[] = {"infected", "rejected", "not_allowed", "error", "not_run", "passed"};

}  // namespace

std::string sweep_json_line(const SweepReportLine& line) {
  const SweepRow& r = *line.row;
  std::string out = "{\"path\":" + json_string(r.path);
  out += ",\"size\":" + std::to_string(r.size);
  out += ",\"modified\":" + std::to_string(r.modified);
  out += ",\"hash\":" + json_or_null(r.hash);
  out += ",\"members\":" + json_or_null(r.members);
  out += ",\"verdict\":" + json_or_null(r.verdict);
  out += ",\"reason\":" + json_or_null(r.reason);
  out += ",\"signature\":" + json_or_null(r.signature);
  out += ",\"exit_status\":" + std::to_string(r.exit_status);
  out += ",\"description\":" + json_or_null(r.description);
  out += ",\"duplicate_of\":" + json_or_null(line.duplicate_of);
  out += std::string(",\"listed\":") + (line.listed < 0 ? "null" : line.listed ? "true" : "false");
  out += std::string(",\"tested\":") + (line.known ? "false" : "true");
  out += ",\"signature_version\":" + json_or_null(r.signature_version);
  out += ",\"tested_at\":" + std::to_string(r.tested_at) + "}\n";
  return out;
}

std::string csv_field(const std::string& text) {
  std::string field = text;
  if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                         field[0] == '\t' || field[0] == '\r'))
    field.insert(field.begin(), '\'');
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string html_escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters (an ANSI escape in a description) show as
        // their code, never act.
        if (c < 0x20 || c == 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", c);
          out += code;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

bool write_ndjson_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                         const MissingFiles& missing) {
  std::string text;
  for (const SweepReportLine& line : lines) text += sweep_json_line(line);
  for (const auto& [listing, name] : missing)
    text += "{\"listed_missing\":" + json_string(name) + ",\"listing\":" + json_string(listing) + "}\n";
  return host_write_whole_file(path, text);
}

bool write_csv_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                      const SweepCounts&) {
  std::string text = "path,size,verdict,reason,signature,exit_status,duplicate_of,listed,tested\r\n";
  for (const SweepReportLine& line : lines) {
    const SweepRow& r = *line.row;
    text += csv_field(r.path) + "," + std::to_string(r.size) + "," + csv_field(r.verdict) + "," +
            csv_field(r.reason) + "," + csv_field(r.signature) + "," + std::to_string(r.exit_status) + "," +
            csv_field(line.duplicate_of) + "," +
            (line.listed < 0 ? ""
             : line.listed   ? "yes"
                             : "no") +
            "," + (line.known ? "no" : "yes") + "\r\n";
  }
  return host_write_whole_file(path, text);
}

bool write_html_report(const std::string& path, const std::vector<SweepReportLine>& lines,
                       const MissingFiles& missing, const SweepCounts& counts) {
  std::map<std::string, std::vector<const SweepReportLine*>> by_verdict;
  std::map<std::string, std::vector<const SweepReportLine*>> duplicates;  // by the file they duplicate
  for (const SweepReportLine& line : lines) {
    by_verdict[line.row->verdict].push_back(&line);
    if (!line.duplicate_of.empty()) duplicates[line.duplicate_of].push_back(&line);
  }
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n<title>SiftGate sweep</title>\n"
      "<style>body{font-family:sans-serif}table{border-collapse:collapse;margin-bottom:1.5em}"
      "th,td{border:1px solid #999;padding:2px 6px;text-align:left}th{cursor:pointer;background:#eee}"
      "td.n{text-align:right}</style></head><body>\n<h1>SiftGate sweep</h1>\n<p id=\"counts\">";
  h += std::to_string(lines.size()) + " files: " + std::to_string(counts.passed) + " passed, " +
       std::to_string(counts.held) + " held, " + std::to_string(counts.infected) + " infected, " +
       std::to_string(counts.not_allowed) + " not allowed, " + std::to_string(counts.untested) +
       " not tested, " + std::to_string(counts.duplicates) + " duplicates, " + std::to_string(counts.known) +
       " known unchanged.</p>\n";
  for (const char* verdict : VerdictOrder) {
    auto at = by_verdict.find(verdict);
    if (at == by_verdict.end()) continue;
    h += "<h2 id=\"" + std::string(verdict) + "\">" + verdict + " (" + std::to_string(at->second.size()) +
         ")</h2>\n<table class=\"sortable\"><thead><tr><th>file</th><th>size</th><th>reason</th>"
         "<th>signature</th><th>description</th><th>duplicate of</th></tr></thead><tbody>\n";
    for (const SweepReportLine* line : at->second) {
      const SweepRow& r = *line->row;
      h += "<tr><td>" + html_escaped(r.path) + "</td><td class=\"n\">" + std::to_string(r.size) +
           "</td><td>" + html_escaped(r.reason) + "</td><td>" + html_escaped(r.signature) + "</td><td>" +
           html_escaped(r.description) + "</td><td>" + html_escaped(line->duplicate_of) + "</td></tr>\n";
    }
    h += "</tbody></table>\n";
  }
  if (!duplicates.empty()) {
    h += "<h2 id=\"duplicates\">duplicates (" + std::to_string(counts.duplicates) + ")</h2>\n";
    for (const auto& [original, copies] : duplicates) {
      h += "<h3>" + html_escaped(original) + "</h3><ul>\n";
      for (const SweepReportLine* line : copies) h += "<li>" + html_escaped(line->row->path) + "</li>\n";
      h += "</ul>\n";
    }
  }
  if (!missing.empty()) {
    h += "<h2 id=\"missing\">listed but missing (" + std::to_string(missing.size()) + ")</h2><ul>\n";
    for (const auto& [listing, name] : missing)
      h += "<li>" + html_escaped(name) + " in " + html_escaped(listing) + "</li>\n";
    h += "</ul>\n";
  }
  std::string unlisted;
  for (const SweepReportLine& line : lines)
    if (line.listed == 0) unlisted += "<li>" + html_escaped(line.row->path) + "</li>\n";
  if (!unlisted.empty()) h += "<h2 id=\"unlisted\">present but not listed</h2><ul>\n" + unlisted + "</ul>\n";
  // Sorting by a column's heading: numbers as numbers, the rest as text.
  h +=
      "<script>\n"
      "for (const table of document.querySelectorAll('table.sortable')) {\n"
      "  table.querySelectorAll('th').forEach((th, column) => th.addEventListener('click', () => {\n"
      "    const body = table.tBodies[0];\n"
      "    const up = th.dataset.up !== '1'; th.dataset.up = up ? '1' : '0';\n"
      "    const key = r => r.cells[column].textContent;\n"
      "    const rows = Array.from(body.rows).sort((a, b) => {\n"
      "      const x = key(a), y = key(b), nx = Number(x), ny = Number(y);\n"
      "      const order = x !== '' && y !== '' && !isNaN(nx) && !isNaN(ny) ? nx - ny : x.localeCompare(y);\n"
      "      return up ? order : -order; });\n"
      "    rows.forEach(r => body.appendChild(r)); }));\n"
      "}\n</script>\n</body></html>\n";
  return host_write_whole_file(path, h);
}
