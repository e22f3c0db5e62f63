// Host seam of sgtbridge's spool loop: inotify, its signals and wake-up,
// the spool's entries, the passes it starts and the descriptors to them. What
// the other programs share (real paths, the executable's directory, the
// environment, the monotonic clock, whole-file writes, renames that never
// replace) the bridge takes from host_files, host_process, host_clock and
// host_outputs.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_error.h"

// Watches the directories for entries created, closed after writing or
// renamed into them. False when inotify is not there (or refuses); the loop
// then finds requests by looking every poll interval alone.
bool bridge_watch(const std::vector<std::string>& directories);

// What the watch saw since the last wait: the names that changed in each
// watched directory (by its index in bridge_watch's list), and whether the
// kernel dropped events (then every directory must be looked at whole).
struct BridgeChanges {
  std::vector<std::pair<size_t, std::string>> names;
  bool overflow = false;
};

// Waits at most milliseconds for a watched change, a child's end or a stop
// signal; drains what woke it, adding the watch's news to *changes.
void bridge_wait(int milliseconds, BridgeChanges* changes /* IN/OUT */);

// The names in a directory ("." and ".." left out); empty when unreadable.
std::vector<std::string> bridge_list(const std::string& directory);

// A regular file's contents (never through a link), at most max_bytes + 1
// bytes so that an overlong file shows as such, and its age in seconds from
// its modification time. False when it is not a regular file or unreadable.
bool bridge_read_file(const std::string& path, size_t max_bytes, std::string* text /* OUT */,
                      double* age_seconds /* OUT */);

// A rename that replaces what is at `to`.
HostError bridge_rename(const std::string& from, const std::string& to);

// Locks the directory for this process (released when it ends, however it
// ends); false when another process holds it, with that process's id in
// *holder when the kernel tells it (0 otherwise).
bool bridge_lock_directory(const std::string& directory, long* holder /* OUT */);

// Whether this process can create, write and remove a file in the
// directory; the reason in *error when not.
bool bridge_directory_writable(const std::string& directory, std::string* error /* OUT */);

// The age in seconds of an entry (its modification time, never following a
// link), and whether it is a regular file; false when it is not there.
bool bridge_entry_age(const std::string& path, double* age_seconds /* OUT */, bool* regular /* OUT */);

void bridge_unlink(const std::string& path);
bool bridge_is_directory(const std::string& path);
bool bridge_is_executable(const std::string& path);

// A private directory for the passes' screen dumps (removed by
// bridge_remove_private_directory).
std::string bridge_private_directory();
void bridge_remove_private_directory(const std::string& directory);

// A pipe whose write end (for the bridge) does not block; false on failure.
bool bridge_pipe(int* read_end /* OUT */, int* write_end /* OUT */);
// A connected pair of stream sockets; the bridge's end does not block.
bool bridge_socket_pair(int* bridge_end /* OUT */, int* child_end /* OUT */);
// What the descriptor has now: bytes read (> 0), 0 when nothing, -1 at its end.
long bridge_read_available(int fd, char* buffer, size_t size);
// Writes what the descriptor takes now; the number of bytes written, -1 when
// the other end is gone.
long bridge_write_some(int fd, const char* data, size_t size);
void bridge_close(int fd);
bool bridge_exists(const std::string& path);
// Something that changes whenever the file is replaced or rewritten (its
// inode and modification time); 0 when it is not there.
uint64_t bridge_file_stamp(const std::string& path);

// Wall-clock time of day as text for the log, "HH:MM:SS".
std::string bridge_clock_text();
