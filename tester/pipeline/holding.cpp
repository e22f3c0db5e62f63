// Rejection into the holding directories, the reject listing, and the end of
// every pass with PCBoard's result file.
#include "tester/pipeline/holding.h"

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/callerio/serial.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/conversion.h"
#include "tester/pipeline/held_record.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"
#include "tester/pipeline/work_directory.h"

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
    if (write_all(listing, block.data(), block.size()) != dos_ok) return;
    block.clear();
  }
  if (head && !block.empty()) {
    put_size_field(block, size);
    write_all(listing, block.data(), block.size());
  }
}

// The name the upload is held under in the directory: its own, or when a
// file of that name is held there already (an earlier caller's upload of the
// same name), the first free one of NAME~1.EXT, NAME~2.EXT, ... with the
// number at the end of the 8-character name, so that nothing held is ever
// written over. Empty when no name is free.
std::string free_holding_name(const std::string& directory, const std::string& name) {
  if (!name_exists(directory + "\\" + name)) return name;
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; n < 100000; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    const std::string candidate = base.substr(0, 8 - std::min<size_t>(8, suffix.size())) + suffix + extension;
    if (!name_exists(directory + "\\" + candidate)) return candidate;
  }
  return "";
}

// Why nothing may be written into the directory that a result file would
// go to; empty when it may. Before the configuration is read the file goes
// to the current drive's root, which with SGT_DRIVES unset is the host's own
// root directory: no board owns that, so nothing is put there.
std::string result_directory_refusal(const std::string& directory) {
  DosHostLocation location;
  if (dos_host_location(directory.empty() ? "\\" : directory, &location) != dos_ok ||
      location.real_path != "/")
    return "";
  std::string drives;
  if (!dos_get_environment("SGT_DRIVES", &drives))
    return "SGT_DRIVES is not set, so drive C: is the host's root directory /, which no board owns; "
           "set SGT_DRIVES to the board's drives (C=/srv/bbs)";
  return "it would go into the host's root directory /, which no board owns";
}

// Why the reject listing must not be written where its name leads; empty
// when it may. A link that leads out of every mapped drive, or to nothing (a
// file would be made wherever it points), is not written through: an entry
// would land in a host file nobody asked for.
std::string listing_refusal(const std::string& listing) {
  DosHostLocation location;
  std::string dos_path;
  if (dos_host_location(listing, &location) != dos_ok || !location.through_link) return "";
  if (!location.exists) return "is a symbolic link that leads to no file";
  if (dos_path_of_host(location.real_path, &dos_path)) return "";
  return "is a symbolic link to " + location.real_path + ", outside every mapped drive";
}

bool write_result_file(const std::string& path) {
  uint16_t handle = 0;
  if (dos_create(path, 0, &handle) != dos_ok) return false;
  const bool written = write_all(handle, " \r\n", 3) == dos_ok;
  return dos_close(handle) == dos_ok && written;
}

// Exactly one result file, the right one: the other is deleted first, so
// that a stale one from an earlier pass never stands beside (or instead of)
// this pass's. What cannot be done is told on standard error, since PCBoard
// would otherwise act on a stale file or none without anybody knowing why.
void write_result(const RunState& state) {
  const std::string& node = state.config.node_dir;
  const std::string right = node + (state.failed ? "\\PCBFAIL.TXT" : "\\PCBPASS.TXT");
  const std::string other = node + (state.failed ? "\\PCBPASS.TXT" : "\\PCBFAIL.TXT");
  if (const std::string refusal = result_directory_refusal(node); !refusal.empty()) {
    tell_operator("the result file " + right + " is not written: " + refusal);
    return;
  }
  if (name_exists(other) && dos_delete(other) != dos_ok)
    tell_operator("the stale result file " + describe_path(other) + " could not be deleted");
  // An old file of that name is taken away first: written over, a link in
  // its place would carry the result file wherever it points.
  if (name_exists(right)) dos_delete(right);
  if (!write_result_file(right))
    tell_operator("the result file " + describe_path(right) +
                  " could not be written; PCBoard sees no result of this pass");
}

}  // namespace

std::string report_lines(const std::string& text) {
  // Every line of a reject-listing entry fits 80 columns, as PCBoard's
  // description lines do: 31 blanks, "| " and at most 47 characters, broken
  // at a blank (a word longer than that stands on a line of its own).
  constexpr size_t Width = 80 - 31 - 2;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.size();
    if (end - at > Width) {
      const size_t blank = text.rfind(' ', at + Width);
      end = blank != std::string::npos && blank > at ? blank : text.find(' ', at + Width);
      if (end == std::string::npos) end = text.size();
    }
    if (!out.empty()) out += "\r\n";
    out += ReportIndent + "| " + text.substr(at, end - at);
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return out;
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
  const int32_t size = file_size(state.test_file);
  if (in_place) state.held_path = directory + "\\" + state.upload_name;
  if (!in_place && !same_file(state.test_file, directory + "\\" + state.upload_name)) {
    // A file held before under the upload's name stays: the upload takes a
    // free name beside it, and its entry says so. The original goes only
    // once the copy is complete; a failed copy (disk full, no such
    // directory) leaves the upload where it was.
    // The copy is made only into a name nobody holds at that instant; a
    // name taken meanwhile (another node) sends it on to the next free one.
    std::string held_name, destination;
    bool copied = false;
    for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
      held_name = free_holding_name(directory, state.upload_name);
      destination = directory + "\\" + held_name;
      if (held_name.empty()) break;
      copied = copy_file_new(state.test_file, destination);
      if (!copied && !name_exists(destination)) break;
    }
    if (copied) {
      state.held_path = destination;
      if (dos_delete(state.test_file) != dos_ok)
        tell_operator(describe_path(state.test_file) + " was copied to " + describe_path(destination) +
                      " but could not be deleted");
      if (held_name != state.upload_name) {
        if (!state.report_text.empty()) state.report_text += "\r\n";
        state.report_text += report_lines("Held as " + held_name + ": a file named " + state.upload_name +
                                          " was held before.");
      }
    } else {
      tell_operator(state.upload_name + " could not be moved to the holding directory " +
                    describe_path(directory) + "; the upload is still at " + describe_path(state.test_file));
    }
  }
  dos_close_all();

  uint16_t updesc = 0;
  const bool have_updesc = open_updesc(state.updesc_path, &updesc);
  uint16_t listing = 0;
  const std::string refusal =
      state.config.reject_listing.empty() ? "" : listing_refusal(state.config.reject_listing);
  if (!refusal.empty()) {
    tell_operator("the reject listing " + state.config.reject_listing + " " + refusal +
                  "; it is not written through, and the entry for " + state.upload_name +
                  " is filed nowhere");
  } else if (!state.config.reject_listing.empty()) {
    if (open_listing_for_append(state.config.reject_listing, &listing)) {
      if (have_updesc) append_description(listing, updesc, size);
      if (!state.report_text.empty()) {
        write_all(listing, state.report_text.data(), state.report_text.size());
        write_all(listing, "\r\n", 2);
      }
      dos_close(listing);
    } else {
      tell_operator("the reject listing " + describe_path(state.config.reject_listing) +
                    " could not be opened");
    }
  }
  if (have_updesc) dos_close(updesc);
  state.held_report = state.report_text;
  state.report_text.clear();
}

std::string uploaded_by_line(const RunState& state, const std::string& label) {
  return state.uploaded_by_flag ? state.newline + ReportIndent + label + state.caller_name : std::string();
}

Ending hold_failed_upload(RunState& state, const std::string& status, const std::string& what) {
  show_status_line(state, status, true);
  state.report_text = report_lines("(" + state.upload_name + ") " + what) + "\r\n" + ReportIndent +
                      "| and has been moved to the holding directory.";
  state.report_text += uploaded_by_line(state);
  pause_ticks(12);
  move_to_holding(state, state.config.holding_dir);
  state.end_kind = EndRan;
  state.failed = true;
  return finish_run(state, " ");
}

Ending stopped_ending(RunState& state) {
  note_verdict_reason(state, Reason::Stopped);
  undo_conversion_in_progress(state);
  // finish_run runs no outside program, so this ending is reached once.
  tell_operator("stopped by signal " + std::to_string(machine_stop_signal()) + "; " + state.upload_name +
                (state.config.holding_dir.empty() ? " is left where it was" : " is held, not tested"));
  if (state.config.holding_dir.empty()) {
    state.end_kind = state.work_dir_entered ? EndRan : state.end_kind;
    state.failed = true;
    return finish_run(state, " ");
  }
  return hold_failed_upload(state, "SiftGate was stopped. Moving File to Holding DIR",
                            "was not tested: SiftGate was stopped");
}

StageEnd end_if_stopped(RunState& state) {
  if (machine_stop_requested()) return stopped_ending(state);
  if (!state.refused_program.empty()) return hold_beyond_board_limits(state, state.refused_program);
  return std::nullopt;
}

Ending unusable_work_directory_ending(RunState& state) {
  note_verdict_reason(state, Reason::WorkDirectory);
  tell_operator("work directory " + describe_path(state.config.work_dir) + " is not used: " +
                state.work_dir_problem + "; " + state.upload_name + " is held, not tested");
  return hold_failed_upload(state, "Work Directory unusable. Moving File to Holding DIR",
                            "was not tested: the work directory is unusable");
}

Ending not_allowed_ending(RunState& state) {
  note_verdict_reason(state, Reason::NotAllowed);
  show_function_line(state, "Moving File to Holding DIR", false);
  pause_ticks(18);
  state.report_text = ReportIndent + "| (" + state.upload_name + ") is not an allowed file type." +
                      state.newline + ReportIndent + "| It has been moved to the holding directory.";
  state.report_text += uploaded_by_line(state);
  move_to_holding(state, state.config.holding_dir);
  show_status_line(state, "Ensure future U/L's are of an acceptable file format", true);
  state.end_kind = EndRan;
  return finish_run(state, " ");
}

std::string result_line_text(const RunState& state, const std::string& message) {
  if (state.caller_ansi) {
    const int column = (80 - static_cast<int>(message.size())) / 2;
    return "\x1b[14;" + std::to_string(column) + "H" + state.failure_colour + message + "\x1b[0m";
  }
  return "\r\nResult: " + message;
}

Ending finish_run(RunState& state, const std::string& message) {
  if (message.size() > 1) show_line(state, result_line_text(state, message));
  if (state.end_kind == EndRan) {
    show_function_line(state, "Erasing Work Directory Contents", true);
    empty_work_directory(state);
  }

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
  // The last line of the pass always gets its wait: it is the one the
  // caller must be able to read, whatever the pass's pauses have spent
  // (unless nobody can see it).
  if (!state.pauses_unseen) bound_pauses(-1);
  pause_ticks(45);
  if (state.caller_port_opened) close_caller_port(state);

  write_result(state);
  const Outcome outcome = outcome_of(state);
  record_held_upload(state, outcome);
  publish_verdict(outcome);
  return Ending(outcome);
}
