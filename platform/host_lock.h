// Host seam for locks between passes: an exclusive advisory lock (flock) on
// a directory, which every program of this suite that works there takes
// first. The lock lives on the directory's open description, so it follows
// the directory itself (however its path is spelt) and is let go by the
// kernel when the process ends, however it ends.
#pragma once
#include <cstdint>
#include <string>

enum class HostLockResult {
  Locked,       // the lock is held; *fd keeps it
  Busy,         // another process held it for the whole wait
  Stopped,      // a stop signal ended the wait
  Unsupported,  // opened, but its file system takes no such lock (some network and FUSE file systems)
  Failed,       // the directory could not be opened (not a directory, a link, no such entry)
};

// Opens the directory at the host path (never through a link in its last
// component) and takes the lock, trying again every few milliseconds for up to
// wait_ms of real time, whatever the emulated timer does. On Locked, *fd
// holds the lock (close-on-exec, so no child program inherits it) and
// *device, *inode name the directory locked. *waited_ms is the real time the
// wait took, whatever its outcome.
HostLockResult host_lock_directory(const std::string& path, int64_t wait_ms, int* fd /* OUT */,
                                   uint64_t* device /* OUT */, uint64_t* inode /* OUT */,
                                   int64_t* waited_ms /* OUT */);

// Lets the lock go and closes the descriptor.
void host_unlock_directory(int fd);
