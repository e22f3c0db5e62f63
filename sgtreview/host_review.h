// Host seam of sgtreview: the few operations on held uploads that the
// emulated PC's services do not offer (a lock per entry, a move that never
// replaces, appending to the reject listing, running sgtcheck and an
// archiver with a bound), and the random token of the web page.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// 128 random bits from the kernel as 32 hex digits; empty when there are none.
std::string host_random_token();

// Takes the lock of one entry: an exclusive flock on the lock file (made when
// missing, never through a link), held until host_unlock_entry or the end of
// the process, so that a killed sysop's lock never stays. 0 taken, 1 held by
// somebody else, -1 the lock file cannot be opened.
int host_lock_entry(const std::string& lock_path, int* fd /* OUT */);
void host_unlock_entry(int fd);

// Moves a regular file to `to`, which must not exist: a rename that never
// replaces, or across file systems a copy into a new file beside `to`, made
// durable, linked in under its name (which again never replaces) and the
// original removed. Neither name is followed as a link. False with *why.
bool host_move_new(const std::string& from, const std::string& to, std::string* why /* OUT */);

// Copies a regular file (not through a link) into a new file (created only
// when missing). False when it cannot.
bool host_copy_new(const std::string& from, const std::string& to);

// Appends the bytes with a single write to a file opened for appending; a
// link in the file's place is not written through. False when it cannot.
bool host_append_bytes(const std::string& path, const std::string& bytes);

// A new private directory (mode 0700) under TMPDIR or /tmp.
bool host_private_directory(std::string* path /* OUT */);

// Runs a program (argv[0] a path, no shell) with standard input from
// /dev/null and standard output and error read together, at most max bytes
// kept; the environment is this process's with the settings given
// ("NAME=VALUE"; "NAME=" removes NAME). A child still running after
// timeout_ms is killed. Its exit status, or -1 when it could not be started,
// was killed or ended by a signal.
int host_run_program(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                     int timeout_ms, size_t max, std::string* output /* OUT */);

// Reads a line from standard input (for a confirmation). False at its end.
bool host_read_line(std::string* line /* OUT */);
