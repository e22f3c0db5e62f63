// Whole-directory and whole-file operations that DOS has no single call for,
// carried out by the host at once on the directory or file a DOS path names.
// Like the DOS file services, each returns a DOS error code (dos_ok on
// success) and leaves its outputs untouched on failure unless it says so.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dos_files.h"

// Empties the directory (a DOS path; it stays): every entry below it is
// removed on the host, whatever its name (names DOS cannot show, hidden and
// read-only files, a tool's private directories), depth first, links removed
// and never followed. A directory named through a link to a directory is the
// one emptied. *left is the number of entries that could not be removed, also
// on failure (dos_access_denied then); the path's own errors (path not found,
// invalid drive) leave it unchanged.
DosError dos_empty_directory(const std::string& path, uint64_t* left /* OUT */);

// Replaces the file `to` with the file `from` (DOS paths on one drive, both
// closed) in one step: from's contents are on the disk before its name
// becomes to, so that after any failure, a crash included, to is either its
// old self or the whole of from. from keeps to's permissions (its read-only
// attribute). to may be missing; from must exist.
DosError dos_replace_file(const std::string& from, const std::string& to);
