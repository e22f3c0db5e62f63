// File helpers shared by the three programs. Patterns are DOS paths with
// wildcards matched by find-first/find-next over normal, read-only, hidden,
// system and archive files, never directories or volume labels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"

// True when at least one file matches.
bool file_exists(const std::string& pattern);
// The number of matching files; 0 when none or on error.
int count_files(const std::string& pattern);
// Takes the pattern from element 0 and writes the matching names, upper case,
// blank-padded to 12 characters, into elements 1, 2, ... in directory order. The
// caller sizes the array with count_files first; names beyond its size are not
// written. Returns the number of names written.
int list_files(std::vector<std::string>& names /* IN/OUT */);
// The 32-bit size of the first matching file, -1 when none.
int32_t file_size(const std::string& pattern);
// Creates or truncates the destination, copies in 4096-byte blocks and gives it
// the source's date and time. A short write (disk full) deletes the partial
// destination. Returns true when everything was copied.
bool copy_file(const std::string& source, const std::string& destination);
// The same into a destination that must not exist yet: an entry of that name
// (a file, a directory) is left alone and the copy fails.
bool copy_file_new(const std::string& source, const std::string& destination);
// Removes every file (clearing read-only, hidden and system first), every
// subdirectory and the directory itself, depth first; stops at the first DOS
// error; restores the current drive and directory. Never follows a symbolic
// link. path is at most 64 characters. Returns true when everything went.
bool delete_tree(const std::string& path);
// True when anything of that name (a file or a directory) is there.
bool name_exists(const std::string& path);
// Writes all the bytes at the handle's position, in blocks a DOS write takes.
// Returns dos_ok, or the first error (dos_disk_full for a write that fell
// short).
DosError write_all(uint16_t handle, const char* data, size_t size);
// The number of carriage returns in the file, plus one when the last line has
// none (line feeds after it do not count); -1 when the file cannot be opened.
int count_lines(const std::string& path);
// Makes the drive of a path that starts with a drive letter the current drive;
// any other path leaves the current drive as it is.
void select_drive_of(const std::string& path);
