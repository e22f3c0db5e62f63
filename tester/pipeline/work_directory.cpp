// The work directory: entered only when it is a directory of its own, and
// emptied on the host before the stages and at the end of the pass.
#include "tester/pipeline/work_directory.h"

#include <string>

#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"

namespace {

// True when the directory is the work directory or lies inside it, compared
// where both really lie on the host: every link resolved, so that neither a
// spelling nor a link (HOLD -> WORK\REALHOLD) can hide it.
bool inside(const std::string& work_real, const std::string& directory) {
  DosHostLocation location;
  if (directory.empty() || dos_host_location(directory, &location) != dos_ok) return false;
  const std::string& real = location.real_path;
  return real == work_real || work_real == "/" || real.compare(0, work_real.size() + 1, work_real + "/") == 0;
}

// Why the entered work directory must not be used; empty when it may. It is
// emptied before and after every pass, so it must hold nothing that is not
// the pass's own.
std::string conflict(const RunState& state, const std::string& work_real) {
  const Config& c = state.config;
  const struct {
    const std::string& directory;
    const char* what;
  } others[] = {
      {state.upload_dir, "the upload's directory"},
      {c.holding_dir, "the holding directory (line 3)"},
      {c.virus_holding_dir, "the virus holding directory (line 4)"},
      {c.node_dir, "the node directory (line 1)"},
      {c.reject_listing, "the reject listing (line 23)"},
  };
  for (const auto& other : others)
    if (inside(work_real, other.directory))
      return "it holds " + std::string(other.what) + " " + other.directory;
  return "";
}

// Why the work directory's own path must not be used; empty when it may. A
// link on the way (WORK -> the board's root, WORK -> /dev/shm) would make
// the emptying reach whatever it leads to, so only a directory the drive
// table reaches without one is used: a sysop who wants the work elsewhere
// maps that place as a drive.
std::string link_problem(const DosHostLocation& work) {
  if (!work.through_link) return "";
  return "it is or passes through a symbolic link (to " + work.real_path +
         ") that the drive table (SGT_DRIVES) does not map";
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
  // directory stays where it was, and nothing runs anywhere. A link on the
  // way is refused before anything is made through it.
  DosHostLocation location;
  if (dos_host_location(work, &location) == dos_ok && location.through_link) {
    state.work_dir_problem = link_problem(location);
  } else {
    dos_mkdir(work);
    if (dos_chdir(work) != dos_ok || dos_host_location(work, &location) != dos_ok || !location.exists) {
      state.work_dir_problem = "it cannot be made or entered";
    } else {
      state.work_dir_problem = link_problem(location);
      if (state.work_dir_problem.empty()) state.work_dir_problem = conflict(state, location.real_path);
    }
  }
  if (!state.work_dir_problem.empty()) {
    dos_set_current_drive(drive);
    dos_chdir("\\" + directory);
    return false;
  }
  state.work_dir_entered = true;
  state.work_dir_device = location.device;
  state.work_dir_inode = location.inode;
  // A pass ended from outside (SIGKILL) could not empty it.
  empty_work_directory(state);
  return true;
}

void empty_work_directory(const RunState& state) {
  if (!state.work_dir_entered) return;
  // The path is looked up again: should it now lead anywhere else (a link
  // put in its place while the pass ran), nothing is emptied.
  DosHostLocation location;
  if (dos_host_location(state.config.work_dir, &location) != dos_ok || !location.exists ||
      location.through_link || location.device != state.work_dir_device ||
      location.inode != state.work_dir_inode) {
    tell_operator("work directory " + describe_path(state.config.work_dir) +
                  " is not emptied: it no longer reaches the directory this pass entered" +
                  (location.through_link
                       ? " (it now passes through a symbolic link to " + location.real_path + ")"
                       : std::string()));
    return;
  }
  uint64_t left = 0;
  const DosError e = dos_empty_directory(state.config.work_dir, &left);
  if (e != dos_ok)
    tell_operator("work directory " + describe_path(state.config.work_dir) + " could not be emptied" +
                  (left > 0 ? ": " + std::to_string(left) + " entries are left in it" : std::string()));
}
