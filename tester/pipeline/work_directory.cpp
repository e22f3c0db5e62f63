// The work directory: entered only when it is a directory of its own, and
// emptied on the host before the stages and at the end of the pass.
#include "tester/pipeline/work_directory.h"

#include <string>

#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "tester/pipeline/operator_notes.h"

namespace {

// True when the directory is the work directory or lies inside it, compared
// as the host directories they reach (any spelling, any case).
bool inside(const std::string& work_host, const std::string& directory) {
  std::string host;
  if (directory.empty() || dos_host_path(directory, &host) != dos_ok) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host == work_host || host.compare(0, work_host.size() + 1, work_host + "/") == 0;
}

// Why the entered work directory must not be used; empty when it may. It is
// emptied before and after every pass, so it must hold nothing that is not
// the pass's own.
std::string conflict(const RunState& state, const std::string& work_host) {
  const Config& c = state.config;
  const struct {
    const std::string& directory;
    const char* what;
  } others[] = {
      {state.upload_dir, "the upload's directory"},
      {c.holding_dir, "the holding directory (line 3)"},
      {c.virus_holding_dir, "the virus holding directory (line 4)"},
      {c.node_dir, "the node directory (line 1)"},
  };
  for (const auto& other : others)
    if (inside(work_host, other.directory)) return "it holds " + std::string(other.what) + " " + other.directory;
  return "";
}

}  // namespace

bool enter_work_directory(RunState& state) {
  const std::string& work = state.config.work_dir;
  state.work_dir_entered = false;
  std::string full;
  if (work.empty()) {
    state.work_dir_problem = "SGT.CFG line 2 names no directory";
    return false;
  }
  const uint8_t drive = dos_get_current_drive();
  std::string directory;
  dos_get_current_directory(0, &directory);
  const char letter = work.size() >= 2 && work[1] == ':' ? char(work[0] & ~0x20) : char('A' + drive);
  if (letter < 'A' || letter > 'Z' || dos_set_current_drive(uint8_t(letter - 'A')) != dos_ok ||
      dos_full_path(work, &full) != dos_ok) {
    dos_set_current_drive(drive);
    state.work_dir_problem = "its drive is not in the drive table (SGT_DRIVES)";
    return false;
  }
  if (full.size() <= 3) {
    dos_set_current_drive(drive);
    state.work_dir_problem = "it is the root of drive " + full.substr(0, 2);
    return false;
  }
  // Entered only once it is known to be usable: until then the current
  // directory stays where it was, and nothing runs anywhere.
  dos_mkdir(work);
  std::string work_host;
  if (dos_chdir(work) != dos_ok || dos_host_path(work, &work_host) != dos_ok) {
    state.work_dir_problem = "it cannot be made or entered";
  } else {
    state.work_dir_problem = conflict(state, work_host);
  }
  if (!state.work_dir_problem.empty()) {
    dos_set_current_drive(drive);
    dos_chdir("\\" + directory);
    return false;
  }
  state.work_dir_entered = true;
  // A pass ended from outside (SIGKILL) could not empty it.
  empty_work_directory(state);
  return true;
}

void empty_work_directory(const RunState& state) {
  if (!state.work_dir_entered) return;
  uint64_t left = 0;
  const DosError e = dos_empty_directory(state.config.work_dir, &left);
  if (e != dos_ok)
    tell_operator("work directory " + describe_path(state.config.work_dir) + " could not be emptied" +
                  (left > 0 ? ": " + std::to_string(left) + " entries are left in it" : std::string()));
}
