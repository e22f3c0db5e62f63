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
bool host_spool_watch(const std::vector<std::string>& directories);

// What the watch saw since the last wait: the names that changed in each
// watched directory (by its index in host_spool_watch's list), and whether the
// kernel dropped events (then every directory must be looked at whole).
struct HostSpoolChanges {
  std::vector<std::pair<size_t, std::string>> names;
  bool overflow = false;
};

// Waits at most milliseconds for a watched change, a child's end or a stop
// signal; drains what woke it, adding the watch's news to *changes.
void host_spool_wait(int milliseconds, HostSpoolChanges* changes /* IN/OUT */);

// The names in a directory ("." and ".." left out); empty when unreadable.
std::vector<std::string> host_spool_list(const std::string& directory);

// A regular file's contents (never through a link), at most max_bytes + 1
// bytes so that an overlong file shows as such, and its age in seconds from
// its modification time. False when it is not a regular file or unreadable.
bool host_spool_read_file(const std::string& path, size_t max_bytes, std::string* text /* OUT */,
                          double* age_seconds /* OUT */);

// A rename that replaces what is at `to`.
HostError host_spool_rename(const std::string& from, const std::string& to);

// Locks the directory for this process (released when it ends, however it
// ends); false when another process holds it, with that process's id in
// *holder when the kernel tells it (0 otherwise).
bool host_spool_lock_directory(const std::string& directory, long* holder /* OUT */);

// Whether this process can create, write and remove a file in the
// directory: the call that failed and its cause when not.
HostError host_spool_directory_writable(const std::string& directory);

// The age in seconds of an entry (its modification time, never following a
// link), and whether it is a regular file; false when it is not there.
bool host_spool_entry_age(const std::string& path, double* age_seconds /* OUT */, bool* regular /* OUT */);

void host_spool_unlink(const std::string& path);
bool host_spool_is_directory(const std::string& path);
bool host_spool_is_executable(const std::string& path);

// A private directory for the passes' screen dumps (removed by
// host_spool_remove_private_directory).
std::string host_spool_private_directory();
void host_spool_remove_private_directory(const std::string& directory);

// A pipe whose write end (for the bridge) does not block; false on failure.
bool host_spool_pipe(int* read_end /* OUT */, int* write_end /* OUT */);
// A connected pair of stream sockets; the bridge's end does not block.
bool host_spool_socket_pair(int* bridge_end /* OUT */, int* child_end /* OUT */);
// What the descriptor has now: bytes read (> 0), 0 when nothing, -1 at its end.
long host_spool_read_available(int fd, char* buffer, size_t size);
// Writes what the descriptor takes now; the number of bytes written, -1 when
// the other end is gone.
long host_spool_write_some(int fd, const char* data, size_t size);
void host_spool_close(int fd);
bool host_spool_exists(const std::string& path);
// Something that changes whenever the file is replaced or rewritten (its
// inode and modification time); 0 when it is not there.
uint64_t host_spool_file_stamp(const std::string& path);

// Wall-clock time of day as text for the log, "HH:MM:SS".
std::string host_spool_clock_text();
