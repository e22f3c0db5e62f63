// The work directory: entered only when it is a directory of its own, and
// emptied on the host before the stages and at the end of the pass.
#include "tester/pipeline/work_directory.h"

#include <string>

#include "platform/dos_bulk.h"
#include "platform/dos_files.h"
#include "platform/host_lock.h"
#include "platform/machine.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"

namespace {

// How long a pass waits for another one to let go of the work directory
// before it holds its upload: a pass takes seconds, one with a large upload
// and a cold scanner a minute or two.
constexpr int64_t DefaultLockWaitSeconds = 120;
const char* const LockWaitSetting = "SGT_WORK_WAIT";
// A wait shorter than this is not worth a line for the operator.
constexpr int64_t NotableWaitMilliseconds = 1000;

// The work directory this process holds locked (one pass per process; a
// second pass of the same process on the same directory keeps the lock).
int held_lock = -1;
uint64_t held_device = 0;
uint64_t held_inode = 0;

int64_t lock_wait_seconds() {
  std::string text;
  if (!dos_get_environment(LockWaitSetting, &text) || text.empty() || text.size() > 6 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return DefaultLockWaitSeconds;
  return std::stoll(text);
}

// Takes the lock on the work directory for the rest of the pass, so that
// no other pass (another node given the same line 2) empties it, extracts
// into it or packs from it meanwhile. Empty when it is held; otherwise why
// not, with *busy set when another pass kept it for the whole wait.
std::string lock_work_directory(const RunState& state, const DosHostLocation& location, bool* busy) {
  *busy = false;
  if (held_lock >= 0 && held_device == location.device && held_inode == location.inode) return "";
  host_unlock_directory(held_lock);
  held_lock = -1;
  const int64_t seconds = lock_wait_seconds();
  int fd = -1;
  uint64_t device = 0, inode = 0;
  int64_t waited = 0;
  const HostLockResult r =
      host_lock_directory(location.real_path, seconds * 1000, &fd, &device, &inode, &waited);
  if (r == HostLockResult::Busy) {
    *busy = true;
    return "another pass has been working in it for " + std::to_string(waited / 1000) +
           " seconds (does another node's SGT.CFG name it on line 2 too?): give each node a work "
           "directory of its own, or let a pass wait longer (" +
           LockWaitSetting + ", now " + std::to_string(seconds) + " seconds)";
  }
  if (r == HostLockResult::Stopped)
    return "the pass was stopped while it waited for another pass to leave it";
  // A file system without the lock still serves one node well: the pass
  // goes on, and the operator learns that nothing guards a shared one.
  if (r == HostLockResult::Unsupported) {
    tell_operator("the work directory " + describe_path(state.config.work_dir) +
                  " cannot be locked on its file system: make sure no other node's SGT.CFG names it");
    return "";
  }
  if (r == HostLockResult::Failed || device != location.device || inode != location.inode) {
    host_unlock_directory(r == HostLockResult::Locked ? fd : -1);
    return "it cannot be locked for this pass";
  }
  if (waited >= NotableWaitMilliseconds)
    tell_operator("waited " + std::to_string(waited / 1000) +
                  " seconds for another pass to leave the work directory " +
                  describe_path(state.config.work_dir) + ": give each node a work directory of its own");
  held_lock = fd;
  held_device = device;
  held_inode = inode;
  return "";
}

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
  state.work_dir_in_use = false;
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
      if (state.work_dir_problem.empty())
        state.work_dir_problem = lock_work_directory(state, location, &state.work_dir_in_use);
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
