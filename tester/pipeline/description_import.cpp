// The description import of an archive pass: the archive's own FILE_ID.DIZ (or else its
// DESC.SDI) replaces the caller's description in UPDESC; an archive that
// brought none gets a FILE_ID.DIZ made from UPDESC, added to it with the
// upload's own archiver, and imported the same way.
//
// The files read here come from the upload or from the caller, so they may
// hold any bytes at all: lines of a megabyte, NULs, no line end anywhere.
// Lines are therefore streamed block by block from file to file; only the
// few leading characters that the rules look at are ever held in memory, and
// no line written is longer than LineWidth characters of its text.
#include "tester/pipeline/description_import.h"

#include <algorithm>
#include <string>

#include "common/file_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/holding.h"
#include "tester/runner/run_command.h"

namespace {

constexpr uint16_t BlockSize = 4096;
constexpr char CtrlZ = 0x1a;
constexpr size_t HeaderColumns = 33;         // name, size and date of UPDESC's first line
constexpr size_t MarkerKeep = 45;            // characters of the first line kept behind a "/"
constexpr int FurtherLines = 25;             // description lines taken after the first
constexpr int32_t SmallestDescription = 40;  // bytes; an UPDESC this small holds none
// The most of one description line that is taken: wider than any listing
// PCBoard shows, and a bound on what an upload's description file can make
// UPDESC grow to (26 lines of it), however long its lines run.
constexpr size_t LineWidth = 255;
const std::string ContinuationIndent = std::string(31, ' ') + "| ";

// Reads a DOS text file line by line. A line ends at CR LF, a lone CR or a
// lone LF (descriptions written on other systems end their lines with LF
// alone); the file ends at its end or at a Ctrl-Z where a line would begin.
struct LineReader {
  uint16_t handle = 0;
  char buffer[BlockSize];
  uint16_t filled = 0;
  uint16_t position = 0;
  bool exhausted = false;  // end of file or a read error
};

bool fill(LineReader& r) {
  if (r.position < r.filled) return true;
  if (r.exhausted) return false;
  uint16_t done = 0;
  if (dos_read(r.handle, r.buffer, BlockSize, &done) != dos_ok || done == 0) {
    r.exhausted = true;
    return false;
  }
  r.filled = done;
  r.position = 0;
  return true;
}

bool more_lines(LineReader& r) { return fill(r) && r.buffer[r.position] != CtrlZ; }

// Hands the next line to sink in pieces, without its line end.
template <typename Sink>
void read_line(LineReader& r, Sink&& sink) {
  while (fill(r)) {
    const char* start = r.buffer + r.position;
    const size_t available = r.filled - r.position;
    const char* end = start;
    while (end < start + available && *end != '\r' && *end != '\n') ++end;
    if (end > start) sink(start, static_cast<size_t>(end - start));
    r.position = static_cast<uint16_t>(r.position + (end - start));
    if (end == start + available) continue;
    const bool carriage_return = *end == '\r';
    ++r.position;
    if (carriage_return && fill(r) && r.buffer[r.position] == '\n') ++r.position;
    return;
  }
}

// The first `limit` characters of the next line; the rest of it is skipped.
std::string read_line_head(LineReader& r, size_t limit) {
  std::string head;
  read_line(r, [&](const char* data, size_t size) {
    if (head.size() < limit) head.append(data, std::min(size, limit - head.size()));
  });
  return head;
}

// Buffered output to a DOS file; after the first failed write (a full disk)
// nothing more is written, and the stage goes on as if it had been.
struct LineWriter {
  uint16_t handle = 0;
  std::string pending;
  bool failed = false;
};

void flush(LineWriter& w) {
  size_t offset = 0;
  while (!w.failed && offset < w.pending.size()) {
    const size_t rest = w.pending.size() - offset;
    const uint16_t chunk = static_cast<uint16_t>(rest < BlockSize ? rest : BlockSize);
    uint16_t done = 0;
    if (dos_write(w.handle, w.pending.data() + offset, chunk, &done) != dos_ok || done != chunk)
      w.failed = true;
    offset += chunk;
  }
  w.pending.clear();
}

void write_text(LineWriter& w, const char* data, size_t size) {
  if (w.failed) return;
  w.pending.append(data, size);
  if (w.pending.size() >= BlockSize) flush(w);
}

void write_text(LineWriter& w, const std::string& text) { write_text(w, text.data(), text.size()); }

// The rest of the next line of r, written to w as it is read, as far as
// LineWidth characters; the rest of a longer line is skipped.
void copy_line(LineReader& r, LineWriter& w) {
  size_t taken = 0;
  read_line(r, [&](const char* data, size_t size) {
    const size_t take = std::min(size, LineWidth - taken);
    write_text(w, data, take);
    taken += take;
  });
}

// The first line of UPDESC, as far as the rules look at it: the 33 columns
// kept and the marker in columns 34 to 41. Empty when it cannot be read.
std::string updesc_head(const std::string& updesc_path) {
  LineReader r;
  if (dos_open(updesc_path, OpenRead | ShareDenyNone, &r.handle) != dos_ok) return {};
  std::string head = read_line_head(r, HeaderColumns + 8);
  dos_close(r.handle);
  return head;
}

// "/" in column 34 asks for the marker in front of the new first
// line, unless columns 35 to 41 say "HELP ME".
bool wants_marker(const std::string& head) {
  return head.size() >= HeaderColumns + 1 && head[HeaderColumns] == '/' &&
         head.compare(HeaderColumns + 1, 7, "HELP ME") != 0;
}

// The import proper: UPDESC rewritten from the work directory's description file.
void import_file(RunState& state, const std::string& name) {
  state.imported_description = name;
  show_function_line(state, "Replacing Description with '" + name + "'", false);
  pause_ticks(9);
  LineReader in;
  if (dos_open(state.config.work_dir + "\\" + name, OpenRead | ShareDenyWrite, &in.handle) != dos_ok) {
    // Found a moment ago but unreadable now: UPDESC keeps the caller's text.
    return;
  }
  const std::string head = updesc_head(state.updesc_path);
  LineWriter out;
  const bool created = dos_create(state.updesc_path, 0, &out.handle) == dos_ok;
  if (!created) out.failed = true;
  // The head is padded to its 33 columns: the name and size that the end of
  // the pass writes into columns 1 to 21 then land in the head, never over
  // the imported description (a missing UPDESC, or a short first line).
  std::string kept_head = head.substr(0, HeaderColumns);
  kept_head.resize(HeaderColumns, ' ');
  write_text(out, kept_head);
  // An empty description file (or one that starts with Ctrl-Z) gives an
  // empty first line: "/" alone when the marker is asked for.
  if (wants_marker(head)) {
    std::string first = "/" + (more_lines(in) ? read_line_head(in, MarkerKeep) : std::string());
    if (first.compare(0, 2, "//") == 0) first.erase(0, 1);
    write_text(out, first);
  } else if (more_lines(in)) {
    copy_line(in, out);
  }
  write_text(out, "\r\n");
  for (int taken = 0; taken < FurtherLines && more_lines(in); ++taken) {
    write_text(out, ContinuationIndent);
    copy_line(in, out);
    write_text(out, "\r\n");
  }
  flush(out);
  if (created) dos_close(out.handle);
  dos_close(in.handle);
  show_status_line(state, "Description has Been Replaced", false);
  pause_ticks(9);
}

// The work directory's FILE_ID.DIZ made of UPDESC's description
// columns, line by line. False when it could not be made at all.
bool write_file_id(const RunState& state, const std::string& path) {
  LineReader in;
  if (dos_open(state.updesc_path, OpenRead | ShareDenyNone, &in.handle) != dos_ok) return false;
  LineWriter out;
  if (dos_create(path, 0, &out.handle) != dos_ok) {
    dos_close(in.handle);
    return false;
  }
  while (more_lines(in)) {
    size_t skipped = 0, taken = 0;
    read_line(in, [&](const char* data, size_t size) {
      const size_t skip = std::min(size, HeaderColumns - skipped);
      skipped += skip;
      const size_t take = std::min(size - skip, LineWidth - taken);
      write_text(out, data + skip, take);
      taken += take;
    });
    write_text(out, "\r\n");
  }
  flush(out);
  dos_close(out.handle);
  dos_close(in.handle);
  return true;
}

// The description file the archive brought, empty when none.
std::string description_file(const RunState& state) {
  for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"})
    if (file_exists(state.config.work_dir + "\\" + name)) return name;
  return {};
}

}  // namespace

StageEnd import_description(RunState& state) {
  std::string name = description_file(state);
  if (name.empty()) {
    // None brought: a FILE_ID.DIZ made from the caller's description.
    if (file_size(state.updesc_path) <= SmallestDescription || !state.config.make_file_id)
      return std::nullopt;
    const std::string file_id = state.config.work_dir + "\\FILE_ID.DIZ";
    // A FILE_ID.DIZ that cannot be made (a directory of that name, a work
    // directory that refuses new files) would send the search for a description file round again and
    // again; the stage ends instead, UPDESC as the caller left it.
    if (!write_file_id(state, file_id)) return std::nullopt;
    show_function_line(state, "Adding FILE_ID.DIZ  to Archive", false);
    pause_ticks(18);
    state.result_code =
        static_cast<int16_t>(run_command(state, state.add_command + state.test_file + " " + file_id));
    if (StageEnd stopped = end_if_stopped(state)) return stopped;
    if (state.result_code > 0) {
      show_status_line(state, "Unable to add FILE_ID.DIZ File to Archive", false);
      pause_ticks(9);
    } else {
      show_status_line(state, "FILE_ID.DIZ added to Archive", false);
    }
    // The search again, once: the FILE_ID.DIZ just written is found there.
    name = description_file(state);
    if (name.empty()) return std::nullopt;
  }
  import_file(state, name);
  return std::nullopt;
}
