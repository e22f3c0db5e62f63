// Host seam of the DOS file services: the only place where dos_files.cpp's
// requests reach the host's file system. Paths here are host paths; nothing
// here knows about drives, 8.3 names or DOS error codes. Tests inject faults
// here (a disk that fills up).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What went wrong, in the few classes the DOS layer tells apart.
enum HostFileError {
  HostFileOk = 0,
  HostFileNotFound,      // no such entry
  HostFileNotDirectory,  // a component of the path is not a directory
  HostFileExists,        // the entry is already there
  HostFileDenied,        // permission, read-only file system, wrong kind of entry
  HostFileNotEmpty,      // a directory that still holds entries
  HostFileNoSpace,       // disk full (or the injected write limit reached)
  HostFileTooManyOpen,   // out of descriptors
  HostFileIoError,       // anything else
};

enum class HostEntryKind : uint8_t { Unknown, Regular, Directory, Link, Other };

struct HostFileInfo {
  HostEntryKind kind = HostEntryKind::Unknown;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
  uint64_t device = 0;
  uint64_t inode = 0;
  bool writable = false;  // any write permission bit set
};

// The host's current directory, absolute.
bool host_current_directory(std::string* path /* OUT */);
// The path with every link resolved; false when it does not exist.
bool host_real_path(const std::string& path, std::string* real /* OUT */);
// The directory of the running executable, absolute; empty when unknown.
std::string host_executable_directory();

// Information about an entry: host_lstat describes a link itself,
// host_stat what it points to.
HostFileError host_lstat(const std::string& path, HostFileInfo* info /* OUT */);
HostFileError host_stat(const std::string& path, HostFileInfo* info /* OUT */);

// Reads a directory's entries one at a time, "." and ".." left out. The kind
// is what the directory entry tells without a further look-up (Unknown when
// the file system does not say).
struct HostDirectory;
HostFileError host_open_directory(const std::string& path, HostDirectory** directory /* OUT */);
bool host_next_entry(HostDirectory* directory, std::string* name /* OUT */, HostEntryKind* kind /* OUT */);
void host_close_directory(HostDirectory* directory);

// Descriptors, opened with close-on-exec so that children never inherit them.
// host_open opens what the path names (through a link, as any program would).
struct HostOpenFlags {
  bool read = true;
  bool write = false;
  bool create = false;     // create when missing
  bool truncate = false;   // empty an existing file
  bool exclusive = false;  // with create: fail (HostFileExists) when the entry is there
};
HostFileError host_open(const std::string& path, HostOpenFlags flags, int* fd /* OUT */);
HostFileError host_fstat(int fd, HostFileInfo* info /* OUT */);
HostFileError host_read(int fd, void* buffer, size_t count, size_t* done /* OUT */);
// A write that cannot write everything (disk full) writes what fits, sets
// *done and gives HostFileNoSpace.
HostFileError host_write(int fd, const void* buffer, size_t count, size_t* done /* OUT */);
// Copies from the current position of `from` to its end onto the current
// position of `to`, inside the kernel where it can (copy_file_range), else
// through a buffer; both positions move on. A full disk (or the test write
// limit) gives HostFileNoSpace with *copied set to what was written.
HostFileError host_copy_rest(int from, int to, int64_t* copied /* OUT */);
// whence: 0 start, 1 current, 2 end.
HostFileError host_seek(int fd, int64_t offset, int whence, int64_t* position /* OUT */);
HostFileError host_truncate(int fd, int64_t length);
HostFileError host_set_modified(int fd, int64_t seconds);
void host_close(int fd);

// Names. host_unlink and host_rename act on links themselves, never on what
// they point to.
HostFileError host_unlink(const std::string& path);
HostFileError host_mkdir(const std::string& path);
HostFileError host_rmdir(const std::string& path);
// The bytes free to this process and the size of the file system holding path.
HostFileError host_free_space(const std::string& path, uint64_t* free_bytes /* OUT */,
                              uint64_t* total_bytes /* OUT */);
HostFileError host_rename(const std::string& from, const std::string& to);
// Puts the file's contents and size on the disk (fsync).
HostFileError host_sync(int fd);
// Renames from over to in one step, so that to is always either the old file
// or the whole new one: from's contents are put on the disk first, from gets
// to's permission bits when to exists, a link named to is replaced where it
// points (the file behind it is the one meant), and the directory's new entry
// is put on the disk afterwards. Both must lie on one file system.
HostFileError host_replace(const std::string& from, const std::string& to);
// Removes everything inside the directory (which stays): files under any
// name, links (never followed), devices, and whole subdirectories depth first,
// write and search permission given back where an entry refuses. *left counts
// the entries that could not be removed (0 on success).
HostFileError host_remove_contents(const std::string& directory, uint64_t* left /* OUT */);
// Sets or clears every write permission bit (the DOS read-only attribute);
// giving write permission back sets the owner's bit.
HostFileError host_set_writable(const std::string& path, bool writable);
// The DOS hidden and system bits, kept in an extended attribute of the entry.
// Where the file system keeps none (or the entry is a link) they read as 0
// and setting them is quietly dropped.
uint8_t host_get_extra_attributes(const std::string& path);
void host_set_extra_attributes(const std::string& path, uint8_t bits);

// Local time of the host for DOS dates.
struct HostLocalTime {
  int year, month, day, hour, minute, second;
};
HostLocalTime host_local_time(int64_t seconds);
int64_t host_time_from_local(const HostLocalTime& time);

// Fault injection for tests: from now on at most `bytes` more bytes are
// written by host_write (then it reports a full disk); negative = no limit.
void host_files_set_write_limit(int64_t bytes);
// Fault injection for tests: the rename (host_rename or host_replace) after
// the next `skip` ones fails (HostFileDenied, nothing renamed), once;
// negative = none fails.
void host_files_fail_rename_after(int skip);
// Fault injection for tests: the next host_sync fails (an I/O error), once.
void host_files_fail_next_sync();

// Files of the machine's own outside the drive table (SGT_TONE_LOG,
// SGT_SCREEN_DUMP), which the test write limit does not touch. A log is opened
// for appending (created when missing; nullptr when it cannot be), and each
// line goes out at once.
struct HostLog;
HostLog* host_open_log(const std::string& path);
void host_log_line(HostLog* log, const std::string& line);
void host_close_log(HostLog* log);
// The whole text as the file's new contents, written in place (a device or a
// file in a directory it may not write to works too); false when it cannot be
// written. host_write_whole_file (host_outputs.h) replaces a file whole instead.
bool host_overwrite_file(const std::string& path, const std::string& text);
