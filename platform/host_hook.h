// Host seam for what a board's upload hook needs of its own process and of
// the runs before it: a process identity that survives pid reuse (to tell a
// dead run's leftovers from a live run's), the handles a board leaves open,
// and a read that never blocks on a FIFO or a device.
#pragma once
#include <cstddef>
#include <string>

// The identity of the running process with this id: the boot's id and the
// process's start time in clock ticks since boot. A pid taken again by a
// later process, or after a reboot, gives another identity. False when no
// process has that id, it has ended (a zombie not yet reaped), or its start
// time cannot be read.
bool host_process_identity(long pid, std::string* identity /* OUT */);

// For a hook run by a board that hands it its own terminal and sockets:
// standard input from /dev/null, every descriptor above 2 closed, standard
// output to /dev/null, and, with log_path not empty, standard output and
// error appended to that file instead.
void host_hook_detach(const std::string& log_path);

enum class HostReadResult { Ok, CannotOpen, NotRegular, CharacterDevice, ReadError };
// Reads at most max bytes of a regular file. The open never waits (a FIFO
// nobody writes, a device), and anything but a regular file is refused
// unread (CharacterDevice tells a device such as /dev/null from the rest).
HostReadResult host_read_regular_file(const std::string& path, size_t max, std::string* text /* OUT */);

// Opens a regular file for reading under this very name: the open neither
// follows a link nor waits (a FIFO nobody writes, a device), and anything
// but a regular file is refused. False when it cannot be opened so.
bool host_open_plain_file(const std::string& path, int* fd /* OUT */);
