// A private working copy of an archive for a host tool: made in a private
// directory beside the archive (the same file system), under a name the tool
// accepts. A tool that changes it works on the copy, and the copy replaces the
// archive by one rename only when the tool succeeded, so a failed change
// leaves the archive as it was; whatever else the tool leaves there (an
// archiver's backup files, for one) goes with the private directory.
#pragma once
#include <string>

struct ArchiveCopy {
  std::string directory;  // host path of the private directory
  std::string path;       // host path of the copy, for the tool
};

// Makes the private directory and, when the archive exists, the copy under
// name ("A.LZH"); a hard link when the tool only reads (changes false).
// False when neither can be made, and for a change of a read-only archive
// (DOS refuses to write to one).
bool archive_copy_begin(const std::string& archive, bool exists, bool changes, const std::string& name,
                        ArchiveCopy* copy /* OUT */);
// Puts the copy in place of the archive, with the archive's permissions.
// False when it cannot.
bool archive_copy_commit(const ArchiveCopy& copy, const std::string& archive);
// Removes the private directory and everything left in it.
void archive_copy_end(const ArchiveCopy& copy);
