// Host seam for what a Linux board's hook sees of a pass: the verdict file,
// the log line (a file or syslog), and the few file operations sgtcheck needs
// around a pass (a rename that never replaces, the process id for private
// names). None of this is part of the emulated PC.
#pragma once
#include <cstddef>
#include <string>

#include "platform/host_error.h"

// Writes text as the whole new content of path: into a temporary file beside
// it, then renamed over it, so that a reader sees the old file or the whole
// new one. A link at path is replaced itself, never written through. A
// character device or a FIFO is written through instead (/dev/tty,
// /dev/null, a pipe's reader); a FIFO without a reader fails at once rather
// than waiting. "-", /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// write to that descriptor of this process (standard output as it was at
// start). Any other kind of entry (a directory, a socket, a block device) is
// refused. False when it could not.
bool host_write_whole_file(const std::string& path, const std::string& text);

// How host_write_whole_file below writes: the form above is the default.
struct HostWholeFile {
  // The temporary's path, beside the file (a name the reader knows to pass
  // over, ID.AN$ for ID.ANS); empty: a fresh unique name. A named temporary
  // is always a new file (O_EXCL, made with `mode` less the umask): whatever
  // is left under its name (a hard link to another file, a FIFO, a link) is
  // removed first, never opened, so nothing is written through it and
  // nothing blocks.
  std::string temporary;
  unsigned mode = 0644;
  // A character device, a FIFO or a descriptor's name at path is written
  // through (above). False: whatever is at path is replaced by the rename,
  // never opened (a spool where another program plants the names).
  bool through_special = true;
};
// The same writer with its form chosen, the failed call and its cause when it
// could not write.
HostError host_write_whole_file(const std::string& path, const std::string& text, const HostWholeFile& how);

// Reads at most max bytes of a file. False when it cannot be opened or read.
bool host_read_whole_file(const std::string& path, size_t max, std::string* text /* OUT */);

// Appends one line (a line feed is added) with a single write to a file
// opened for appending, so that lines of passes at the same time never mix.
bool host_append_log_line(const std::string& path, const std::string& line);

// One line to the system log (facility user, priority info, or warning when
// `warning`), under the identity given.
void host_syslog_line(const std::string& identity, const std::string& line, bool warning);

// Renames from to `to` only when nothing is named `to` yet (never replaces an
// entry, not even one made at the same instant). False otherwise.
bool host_rename_new(const std::string& from, const std::string& to);
// The same rename with the failed call and its cause (EEXIST when something
// is already named `to`).
HostError host_rename_no_replace(const std::string& from, const std::string& to);

// This process's id, for names private to one run.
long host_process_id();

// Puts /dev/null behind standard output, so that nothing mirrors the screen
// onto a terminal there; host_write_whole_file("-") still writes to the
// standard output the process was started with.
void host_quiet_standard_output();

// Standard error, one line (a line feed is added).
void host_error_line(const std::string& line);
