// The verdict record of a pass, from the run state at its end.
#include "tester/pipeline/verdict.h"

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "platform/codepage437.h"
#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_outputs.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t VideoVector = 0x10;
constexpr uint8_t Teletype = 0x0E;
constexpr size_t CaptureLimit = 64 * 1024;  // a scanner listing every file of a big upload
constexpr size_t DescriptionColumn = 34;    // 1-based, in UPDESC's layout
constexpr size_t DescriptionLimit = 256 * 1024;

InterruptHandler previous_video = nullptr;
std::string captured;

void capture_hook(Registers& regs) {
  if (reg_high(regs.ax) == Teletype && captured.size() < CaptureLimit)
    captured.push_back(static_cast<char>(reg_low(regs.ax)));
  previous_video(regs);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A line of UPDESC's or the report's layout as plain text: from column 34 on.
std::string plain_line(const std::string& line, bool first) {
  if (first || line.compare(0, 33, std::string(31, ' ') + "| ") == 0)
    return line.size() >= DescriptionColumn ? line.substr(DescriptionColumn - 1) : std::string();
  // A report line without the blank after the bar, as some endings write.
  if (line.compare(0, 32, std::string(31, ' ') + "|") == 0) return line.substr(32);
  return line;
}

// The finished description: UPDESC as the pass left it, each line from column
// 34 on (the first line's name, size and date columns left out).
std::vector<std::string> description_lines(const RunState& state) {
  std::vector<std::string> lines;
  std::string host;
  std::string text;
  if (state.updesc_path.empty() || dos_host_path(state.updesc_path, &host) != dos_ok ||
      !host_read_whole_file(host, DescriptionLimit, &text))
    return lines;
  const auto cut = text.find('\x1a');
  if (cut != std::string::npos) text.resize(cut);
  const std::vector<std::string> raw = split_lines(text);
  for (size_t i = 0; i < raw.size(); ++i) lines.push_back(cp437_to_utf8(plain_line(raw[i], i == 0)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string host_of(const std::string& dos_path) {
  std::string host;
  return !dos_path.empty() && dos_host_path(dos_path, &host) == dos_ok ? host : std::string();
}

std::string last_component(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void note_verdict_reason(RunState& state, Reason reason) { state.verdict_reason = reason; }

void begin_scanner_capture() {
  captured.clear();
  if (previous_video != nullptr) return;
  previous_video = get_vector(VideoVector);
  set_vector(VideoVector, capture_hook);
}

std::string end_scanner_capture() {
  if (previous_video != nullptr) {
    set_vector(VideoVector, previous_video);
    previous_video = nullptr;
  }
  std::string finds = scanner_finds(captured);
  captured.clear();
  return finds;
}

std::string scanner_finds(const std::string& output) {
  std::vector<std::string> names;
  for (const std::string& line : split_lines(output)) {
    const std::string text = trim_right(line);
    if (!text.ends_with(" FOUND")) continue;
    const size_t end = text.size() - 6;  // the blank before FOUND
    const size_t colon = text.rfind(": ", end);
    if (colon == std::string::npos || colon + 2 > end) continue;
    const std::string name = trim(text.substr(colon + 2, end - colon - 2));
    if (name.empty()) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ", ") + n;
  return joined;
}

Outcome outcome_of(const RunState& state) {
  Outcome o;
  Reason reason = state.verdict_reason;
  if (state.end_kind == EndRefused && reason == Reason::None) {
    reason = Reason::Usage;
  } else if (state.end_kind == EndUploadMissing && reason == Reason::None) {
    reason = Reason::Missing;
  } else if (reason == Reason::None && state.failed) {
    // An ending that failed the upload without saying why.
    reason = Reason::Damaged;
  }
  o.reason = reason;
  o.verdict = verdict_of(reason);
  o.signature = cp437_to_utf8(state.scanner_finding);
  if (!state.held_path.empty() && file_exists(state.held_path))
    o.path = host_of(state.held_path);
  else if (!state.test_file.empty() && file_exists(state.test_file))
    o.path = host_of(state.test_file);
  o.name = last_component(o.path);
  if (state.end_kind == EndRan) o.description = description_lines(state);
  for (const std::string& line : split_lines(state.held_report))
    o.report.push_back(cp437_to_utf8(plain_line(line, false)));
  if (state.end_kind == EndRan) {
    o.files = state.file_count > 0 ? state.file_count : -1;
    o.newest = state.newest_file_text;
    o.oldest = state.oldest_file_text;
    o.resolution = state.gif_resolution_text;
  }
  o.node = host_of(state.config.node_dir);
  o.upload = host_of(state.test_file);
  if (o.upload.empty()) o.upload = state.test_file;
  o.started_us = state.pass_started_us;
  return o;
}

VerdictRecord verdict_record(const Outcome& o) {
  VerdictRecord r;
  r.program = "siftgate";
  put_reason(r, o.reason);
  r.signature = o.signature;
  r.path = o.path;
  r.name = o.name;
  r.description = o.description;
  r.report = o.report;
  r.files = o.files;
  r.newest = o.newest;
  r.oldest = o.oldest;
  r.resolution = o.resolution;
  r.node = o.node;
  if (o.started_us > 0) r.seconds = double(host_monotonic_microseconds() - o.started_us) / 1e6;
  return r;
}

void publish_verdict(const Outcome& outcome) {
  std::string verdict_file;
  std::string log;
  const bool want_file = dos_get_environment("SGT_VERDICT", &verdict_file) && !verdict_file.empty();
  const bool want_log = dos_get_environment("SGT_LOG", &log) && !log.empty();
  if (!want_file && !want_log) return;
  const VerdictRecord r = verdict_record(outcome);
  if (want_file && !host_write_whole_file(verdict_file, verdict_to_json(r)))
    machine_note_for_operator("siftgate: the verdict file " + verdict_file + " could not be written");
  if (want_log) {
    if (!write_verdict_log(log, "siftgate", verdict_log_line(r, outcome.upload, host_wall_clock_seconds())))
      machine_note_for_operator("siftgate: the log " + log + " could not be written");
  }
}
