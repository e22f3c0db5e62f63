// The end of a good pass: PCBoard's upload description brought up to date
// with what the pass made of the upload, and the success message.
//
// UPDESC is changed in place through one handle: the name and size fields of
// its first line are overwritten, the statistics and resolution lines go at
// its end. Only the head and the tail of the file are read, so a description
// of any length costs a few small blocks.
#include "tester/pipeline/description_update.h"

#include "common/file_helpers.h"
#include "platform/dos_files.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/holding.h"

namespace {

constexpr size_t NameFieldWidth = 12;  // columns 1-12
constexpr size_t SizeFieldEnd = 21;    // the size field is columns 15-21
constexpr size_t JoinBelow = 58;       // a last line shorter than this takes the resolution
constexpr uint16_t BlockSize = 4096;
const std::string Indent(31, ' ');

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

bool read_at(uint16_t handle, uint32_t offset, uint16_t count, std::string* data /* OUT */) {
  uint32_t position = 0;
  if (dos_seek(handle, static_cast<int32_t>(offset), SeekStart, &position) != dos_ok) return false;
  data->assign(count, '\0');
  uint16_t done = 0;
  if (dos_read(handle, data->data(), count, &done) != dos_ok) return false;
  data->resize(done);
  return true;
}

// Writes the bytes at the offset. Nothing is written for no bytes: a DOS
// write of 0 bytes cuts the file off at that offset.
void write_at(uint16_t handle, uint32_t offset, const std::string& data) {
  uint32_t position = 0;
  if (data.empty() || dos_seek(handle, static_cast<int32_t>(offset), SeekStart, &position) != dos_ok) return;
  uint16_t done = 0;
  dos_write(handle, data.data(), static_cast<uint16_t>(data.size()), &done);
}

uint32_t file_end(uint16_t handle) {
  uint32_t end = 0;
  return dos_seek(handle, 0, SeekEnd, &end) == dos_ok ? end : 0;
}

// Opens UPDESC for reading and writing in place; a missing one is created.
bool open_in_place(const std::string& path, uint16_t* handle /* OUT */) {
  return dos_open(path, OpenReadWrite | ShareDenyWrite, handle) == dos_ok ||
         dos_create(path, 0, handle) == dos_ok;
}

// True when the file holds a line end anywhere, looked for block by block from
// the offset on.
bool has_line_end_from(uint16_t handle, uint32_t offset, uint32_t end) {
  std::string block;
  while (offset < end) {
    if (!read_at(handle, offset, BlockSize, &block) || block.empty()) return false;
    for (char c : block)
      if (is_line_end(c)) return true;
    offset += static_cast<uint32_t>(block.size());
  }
  return false;
}

// The name and size fields of the first line, as far as that
// line reaches; a first line without a line end (a missing or empty file
// among them) gets one. A line end of its own is left as it is, so a file
// with bare line feeds never loses a character of its second line.
void rewrite_first_line(uint16_t handle, const RunState& state) {
  const uint32_t end = file_end(handle);
  std::string head;
  if (!read_at(handle, 0, static_cast<uint16_t>(SizeFieldEnd), &head)) return;
  size_t line_length = 0;
  while (line_length < head.size() && !is_line_end(head[line_length])) ++line_length;
  std::string fields = head.substr(0, line_length);
  std::string name = state.upload_name.substr(0, NameFieldWidth);
  name.resize(NameFieldWidth, ' ');
  fields.replace(0, std::min(fields.size(), NameFieldWidth), name, 0,
                 std::min(fields.size(), NameFieldWidth));
  put_size_field(fields, file_size(state.test_file));
  write_at(handle, 0, fields);
  if (line_length == head.size() && !has_line_end_from(handle, static_cast<uint32_t>(head.size()), end))
    write_at(handle, end, "\r\n");
}

// The last bytes of the file: whether it ends in a line end, and the length of
// its last line (capped: only whether it is shorter than JoinBelow matters).
struct Tail {
  uint32_t end = 0;
  size_t line_end_length = 0;  // 2 for CR LF, 1 for a lone CR or LF, 0 for none
  size_t last_line_length = 0;
};

Tail read_tail(uint16_t handle) {
  Tail tail;
  tail.end = file_end(handle);
  const uint32_t start = tail.end > JoinBelow + 2 ? tail.end - static_cast<uint32_t>(JoinBelow + 2) : 0;
  std::string bytes;
  if (!read_at(handle, start, static_cast<uint16_t>(tail.end - start), &bytes)) return tail;
  if (bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
    tail.line_end_length = 2;
  else if (!bytes.empty() && is_line_end(bytes.back()))
    tail.line_end_length = 1;
  const size_t text_end = bytes.size() - tail.line_end_length;
  size_t line_start = text_end;
  while (line_start > 0 && !is_line_end(bytes[line_start - 1])) --line_start;
  tail.last_line_length = line_start == 0 && start > 0 ? JoinBelow : text_end - line_start;
  return tail;
}

// Appends a line at the end, after a line end of its own for a file whose last
// line has none (the new line would otherwise run on from it).
void append_line(uint16_t handle, const std::string& line) {
  const Tail tail = read_tail(handle);
  const std::string lead = tail.end > 0 && tail.line_end_length == 0 ? "\r\n" : "";
  write_at(handle, tail.end, lead + line + "\r\n");
}

// The resolution joins a short last line, over its line end, or
// follows on a line of its own.
void add_resolution(uint16_t handle, const std::string& resolution) {
  const Tail tail = read_tail(handle);
  if (tail.last_line_length < JoinBelow) {
    write_at(handle, tail.end - static_cast<uint32_t>(tail.line_end_length), "  Res: " + resolution + "\r\n");
  } else {
    append_line(handle, Indent + "| Res: " + resolution);
  }
}

}  // namespace

void update_description(RunState& state) {
  uint16_t handle = 0;
  if (!open_in_place(state.updesc_path, &handle)) return;
  rewrite_first_line(handle, state);
  if (state.config.add_statistics) {
    append_line(handle, Indent + "| Files:" + std::to_string(state.file_count) +
                            "   Newest:" + state.newest_file_text + "   Oldest:" + state.oldest_file_text);
  }
  dos_close(handle);
  if (state.gif_resolution_text.empty() || !open_in_place(state.updesc_path, &handle)) return;
  add_resolution(handle, state.gif_resolution_text);
  dos_close(handle);
}

Ending announce_success(RunState& state) {
  show_status_line(state,
                   "Testing of (" + state.upload_name + ") is Successful!  Thanks " + state.caller_first_name,
                   false);
  state.end_kind = EndRan;
  state.failed = false;
  return finish_run(state, " ");
}
