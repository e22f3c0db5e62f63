// Prohibited file removal: the operator's list of unwanted names against the
// files the archive holds at its top level.
#include "tester/pipeline/prohibited_files.h"

#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/holding.h"
#include "tester/runner/run_command.h"

namespace {

constexpr uint16_t BlockSize = 4096;
// A DOS name is at most 12 characters; a longer line keeps one more so that
// it still matches nothing, and a list of 1 MB lines costs no memory.
constexpr size_t LineKeep = 13;

// The names of the files lying directly in the work directory, as the
// embedded-archive stage listed them last, without list_files' padding. The
// list is not updated: a name deleted here is still tried by a later line.
std::vector<std::string> listed_names(const RunState& state) {
  std::vector<std::string> names;
  for (size_t i = 1; i < state.file_list.size(); ++i) names.push_back(trim_right(state.file_list[i]));
  return names;
}

// The conversion later in the pass packs a new archive from the work
// directory, so deleting the extracted file is enough.
bool rebuild_follows(const RunState& state) {
  return state.convert_target >= UploadZip && state.convert_target <= UploadLzh &&
         state.convert_target != state.upload_type;
}

bool delete_one(RunState& state, const std::string& name) {
  if (rebuild_follows(state)) return dos_delete(name) == dos_ok;
  state.result_code = int16_t(run_command(state, state.delete_command + state.test_file + " " + name));
  return state.result_code == 0;
}

}  // namespace

void read_list_bytes(ListReader& reader, const char* data, size_t size, std::vector<std::string>& lines) {
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    const bool lf_after_cr = c == '\n' && reader.after_cr;
    reader.after_cr = c == '\r';
    if (lf_after_cr) continue;
    if (c == '\r' || c == '\n') {
      lines.push_back(reader.line);
      reader.line.clear();
    } else if (reader.line.size() < LineKeep) {
      reader.line += c;
    }
  }
}

void end_list_bytes(ListReader& reader, std::vector<std::string>& lines) {
  if (!reader.line.empty()) lines.push_back(reader.line);
  reader.line.clear();
}

bool prohibited_name_matches(const std::string& line, const std::string& name) {
  return !line.empty() && upper_case(line) == name;
}

StageEnd remove_prohibited_files(RunState& state) {
  int deleted = 0;
  uint16_t list = 0;
  const bool opened = dos_open(state.config.prohibited_list, OpenRead | ShareDenyWrite, &list) == dos_ok;
  if (opened) {
    show_function_line(state, "Deleting prohibited files from archive", false);
    pause_ticks(18);
    const std::vector<std::string> names = listed_names(state);
    ListReader reader;
    char buffer[BlockSize];
    uint16_t done = 0;
    bool more = true;
    while (more) {
      std::vector<std::string> lines;
      more = dos_read(list, buffer, BlockSize, &done) == dos_ok && done > 0;
      if (more) {
        read_list_bytes(reader, buffer, done, lines);
      } else {
        end_list_bytes(reader, lines);
      }
      for (const std::string& line : lines)
        for (const std::string& name : names) {
          if (!prohibited_name_matches(line, name)) continue;
          if (delete_one(state, name)) ++deleted;
          // The archiver's delete was an outside program.
          if (!rebuild_follows(state))
            if (StageEnd stopped = end_if_stopped(state)) return stopped;
        }
    }
  }
  if (deleted > 0) {
    show_status_line(state, std::to_string(deleted) + " prohibited file(s) were deleted!", false);
    pause_ticks(18);
  } else {
    show_status_line(state, "No Unwanted files were found!", false);
    pause_ticks(9);
  }
  if (opened) dos_close(list);
  return std::nullopt;
}
