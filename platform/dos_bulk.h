// Whole-directory and whole-file operations that DOS has no single call for,
// carried out by the host at once on the directory or file a DOS path names.
// Like the DOS file services, each returns a DOS error code (dos_ok on
// success) and leaves its outputs untouched on failure unless it says so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Writes text as the whole new content of the file a DOS path names, in one
// step for every reader: the text goes into a temporary beside the file under
// a host name private to this process (one no DOS program can make or find),
// is put on the disk, and is then renamed over the file. A reader at any
// moment finds the old file or the whole new one, never no file, and two
// programs saving at once never share a temporary. A link at the path is
// followed (the file behind it is replaced, its directory holds the
// temporary); an existing file's permission bits stay, and a read-only
// file (or a directory, a device) is refused with access denied. On any
// failure the file is as it was and no temporary is left.
DosError dos_write_whole_file(const std::string& path, const std::string& text);

// Where a DOS path lies on the host with every link resolved, for programs
// that must know whether two paths reach one place (a directory they empty
// must hold nothing else). real_path is the host path with its links
// resolved; a last component that does not exist yet is added as spelled
// (missing directories before it give path not found, as DOS does). device
// and inode identify the entry when it exists. through_link is true when a
// symbolic link below the drive's own root was passed: the drive table maps
// the roots, so a link past them leads somewhere the operator did not map.
struct DosHostLocation {
  std::string real_path;
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool through_link = false;
};
DosError dos_host_location(const std::string& path, DosHostLocation* location /* OUT */);

// Removes from the directory (a DOS path) the host entries whose names begin
// with prefix and that were last changed more than max_age_seconds ago:
// files and links as themselves, directories with everything in them, never
// following a link. Meant for the private names of this suite's programs
// (".sgt-..."), which no DOS program can make or see, left behind by a
// program that was ended from outside; the age keeps those of one still
// running. *removed gets the host names removed (also on failure: those
// removed so far).
DosError dos_remove_stale_entries(const std::string& directory, const std::string& prefix,
                                  int64_t max_age_seconds, std::vector<std::string>* removed /* OUT */);
