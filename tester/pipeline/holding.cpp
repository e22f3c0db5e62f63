// Rejection into the holding directories, the reject listing, and the end of
// every pass with PCBoard's result file.
#include "tester/pipeline/holding.h"

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/callerio/serial.h"
#include "tester/callerio/status_screen.h"

namespace {

constexpr uint16_t BlockSize = 4096;
constexpr size_t SizeFieldColumn = 15;  // 1-based
constexpr size_t SizeFieldWidth = 7;
const std::string ReportIndent(31, ' ');

// True when both DOS paths reach the same host file: a copy onto itself would
// truncate the upload before reading it.
bool same_file(const std::string& a, const std::string& b) {
  std::string host_a, host_b;
  return dos_host_path(a, &host_a) == dos_ok && dos_host_path(b, &host_b) == dos_ok && host_a == host_b;
}

bool write_all(uint16_t handle, const char* data, size_t size) {
  while (size > 0) {
    const uint16_t chunk = static_cast<uint16_t>(size < BlockSize ? size : BlockSize);
    uint16_t done = 0;
    if (dos_write(handle, data, chunk, &done) != dos_ok || done != chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// Opens the reject listing at its end, creating it when missing.
bool open_listing_for_append(const std::string& path, uint16_t* handle) {
  if (dos_open(path, OpenWrite | ShareDenyWrite, handle) != dos_ok && dos_create(path, 0, handle) != dos_ok) {
    return false;
  }
  uint32_t end = 0;
  if (dos_seek(*handle, 0, SeekEnd, &end) != dos_ok) {
    dos_close(*handle);
    return false;
  }
  return true;
}

// Opens PCBoard's UPDESC file for reading; a missing one is created empty and
// reads as no text (false).
bool open_updesc(const std::string& path, uint16_t* handle) {
  if (dos_open(path, OpenRead | ShareDenyNone, handle) == dos_ok) return true;
  if (dos_create(path, 0, handle) == dos_ok) dos_close(*handle);
  return false;
}

// Appends the UPDESC text with its size field filled in. The text is streamed
// block by block rather than read whole, so a description of any size costs
// one block of memory; only the bytes the file held when the copy began are
// taken, so a listing that is the UPDESC file itself cannot grow forever.
void append_description(uint16_t listing, uint16_t updesc, int32_t size) {
  uint32_t remaining = 0;
  uint32_t start = 0;
  if (dos_seek(updesc, 0, SeekEnd, &remaining) != dos_ok ||
      dos_seek(updesc, 0, SeekStart, &start) != dos_ok) {
    return;
  }
  constexpr size_t HeadSize = SizeFieldColumn - 1 + SizeFieldWidth;
  std::string block;
  bool head = true;
  char buffer[BlockSize];
  while (remaining > 0) {
    const uint16_t want = static_cast<uint16_t>(remaining < BlockSize ? remaining : BlockSize);
    uint16_t done = 0;
    if (dos_read(updesc, buffer, want, &done) != dos_ok || done == 0) break;
    remaining -= done;
    block.append(buffer, done);
    // The size field lies in the first 21 bytes: the head is held back until
    // they are all there or the text ends.
    if (head && block.size() < HeadSize && remaining > 0) continue;
    if (head) put_size_field(block, size);
    head = false;
    if (!write_all(listing, block.data(), block.size())) return;
    block.clear();
  }
  if (head && !block.empty()) {
    put_size_field(block, size);
    write_all(listing, block.data(), block.size());
  }
}

// A work directory that resolves to a drive's root is never erased, whatever
// its spelling ("C:\BBS\.." is longer than 5 characters).
bool names_drive_root(const std::string& path) {
  std::string full;
  return dos_full_path(path, &full) != dos_ok || full.size() <= 3;
}

// True when the directory is the work directory or lies inside it, compared
// as the host directories they reach (any spelling, any case).
bool inside_work_directory(const std::string& work_host, const std::string& directory) {
  std::string host;
  if (directory.empty() || dos_host_path(directory, &host) != dos_ok) return false;
  return host == work_host || host.compare(0, work_host.size() + 1, work_host + "/") == 0;
}

// A work directory that holds the upload's directory or a holding directory
// (a board set up with the holding directory inside the work directory) is
// not erased: the erase would take the upload with it.
bool holds_the_upload(const RunState& state) {
  std::string work_host;
  if (dos_host_path(state.config.work_dir, &work_host) != dos_ok) return true;
  return inside_work_directory(work_host, state.upload_dir) ||
         inside_work_directory(work_host, state.config.holding_dir) ||
         inside_work_directory(work_host, state.config.virus_holding_dir);
}

void erase_work_directory(RunState& state) {
  const std::string& work = state.config.work_dir;
  show_function_line(state, "Erasing Work Directory Contents", true);
  select_drive_of(work);
  dos_chdir(work);
  const int files = count_files(work + "\\*.*");
  if (work.size() <= 5 || files < 1 || names_drive_root(work) || holds_the_upload(state)) return;
  delete_tree(work);
  dos_mkdir(work);
  dos_chdir(work);
}

void write_result_file(const std::string& path) {
  uint16_t handle = 0;
  if (dos_create(path, 0, &handle) != dos_ok) return;  // not reported
  write_all(handle, " \r\n", 3);
  dos_close(handle);
}

}  // namespace

void select_drive_of(const std::string& path) {
  if (path.empty()) return;
  const char letter = upper_case_letter(path[0]);
  if (letter >= 'A' && letter <= 'Z') dos_set_current_drive(static_cast<uint8_t>(letter - 'A'));
}

std::string size_field_text(int32_t size) {
  std::string text = std::string(SizeFieldWidth - 1, ' ') + std::to_string(size);
  return text.substr(text.size() - SizeFieldWidth);
}

void put_size_field(std::string& text, int32_t size) {
  if (text.size() < SizeFieldColumn) return;
  const std::string field = size_field_text(size);
  const size_t fits = std::min(SizeFieldWidth, text.size() - (SizeFieldColumn - 1));
  text.replace(SizeFieldColumn - 1, fits, field, 0, fits);
}

void move_to_holding(RunState& state, const std::string& directory) {
  const bool in_place = upper_case(directory) + "\\" == upper_case(state.upload_dir);
  if (!file_exists(state.test_file)) return;
  const std::string destination = directory + "\\" + state.upload_name;
  const int32_t size = file_size(state.test_file);
  if (!in_place && !same_file(state.test_file, destination)) {
    // The original goes only once the copy is complete; a failed copy (disk
    // full, no such directory) leaves the upload where it was.
    if (copy_file(state.test_file, destination)) dos_delete(state.test_file);
  }
  dos_close_all();

  uint16_t updesc = 0;
  const bool have_updesc = open_updesc(state.updesc_path, &updesc);
  uint16_t listing = 0;
  if (!state.config.reject_listing.empty() &&
      open_listing_for_append(state.config.reject_listing, &listing)) {
    if (have_updesc) append_description(listing, updesc, size);
    if (!state.report_text.empty()) {
      write_all(listing, state.report_text.data(), state.report_text.size());
      write_all(listing, "\r\n", 2);
    }
    dos_close(listing);
  }
  if (have_updesc) dos_close(updesc);
  state.report_text.clear();
}

void not_allowed_ending(RunState& state) {
  show_function_line(state, "Moving File to Holding DIR", false);
  pause_ticks(18);
  state.report_text = ReportIndent + "| (" + state.upload_name + ") is not an allowed file type." +
                      state.newline + ReportIndent + "| It has been moved to the holding directory.";
  if (state.uploaded_by_flag) {
    state.report_text += state.newline + ReportIndent + "| Uploaded By:" + state.caller_name;
  }
  move_to_holding(state, state.config.holding_dir);
  show_status_line(state, "Ensure future U/L's are of an acceptable file format", true);
  state.end_kind = 1;
  finish_run(state, " ");
}

std::string result_line_text(const RunState& state, const std::string& message) {
  if (state.caller_ansi) {
    const int column = (80 - static_cast<int>(message.size())) / 2;
    return "\x1b[14;" + std::to_string(column) + "H" + state.failure_colour + message + "\x1b[0m";
  }
  return "\r\nResult: " + message;
}

void finish_run(RunState& state, const std::string& message) {
  if (message.size() > 1) show_line(state, result_line_text(state, message));
  if (state.end_kind == 1) erase_work_directory(state);

  std::string tidy;
  if (state.caller_ansi) {
    std::string caller_clear = "\x1b[0m\x1b[18H\x1b[K";
    for (int i = 0; i < 6; ++i) caller_clear += "\r\n\x1b[K";
    send_to_caller(state, caller_clear);
    clear_rect(19, 1, 25, 80, 0x07);
    set_cursor(18, 1, CursorKeep);
    tidy = "\x1b[18H\x1b[0m";
  } else {
    tidy = "\r\n\r\n";
  }
  show_text(state, tidy);
  pause_ticks(45);
  if (state.caller_port_opened) close_caller_port(state);

  const std::string& node = state.config.node_dir;
  if (state.failed) {
    write_result_file(node + "\\PCBFAIL.TXT");
  } else {
    write_result_file(node + "\\PCBPASS.TXT");
    if (file_exists(node + "\\PCBFAIL.TXT")) dos_delete(node + "\\PCBFAIL.TXT");
  }
  dos_terminate(0);
}
