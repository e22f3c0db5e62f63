// Host seam of the archiver stand-ins: runs Debian's archivers, and gives the
// directory operations that move what they extracted without ever following a
// symbolic link. The only file of the stand-ins that includes POSIX headers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One run of a host archiver.
struct HostToolRun {
  std::vector<std::string> arguments;  // argv, argv[0] the program's absolute path (host_tools.h)
  std::string working_directory;       // host directory; empty: this process's own
  bool pass_input = false;             // the tool reads this program's standard input; else /dev/null
  bool capture_output = false;         // standard output and error go to *output, not through
  // Non-empty: standard output goes to this new host file (never replacing
  // an entry or following a link; the run fails with 127 when it cannot be
  // made). Standard error still goes through.
  std::string output_file;
  // Non-empty: the tool may create, change, rename and remove files only beneath
  // this host directory (besides writing /dev/null), and may make no symbolic
  // link, device, FIFO or socket anywhere. Enforced by the kernel's Landlock
  // where it has it (host_write_jail_available); elsewhere the caller's own
  // checks of the result are all there is.
  std::string write_jail;
  int64_t max_file_bytes = 0;  // > 0: no file the tool writes may grow beyond this
  // Called about every 50 ms while the tool runs; returning false ends it.
  std::function<bool()> keep_going;
};

// Runs the tool to its end. Returns its exit status (0-255), 128 + the signal
// for a tool ended by a signal (also when keep_going ended it, or a file grew
// past max_file_bytes), 127 when it could not be started. Never 0 unless the
// tool itself returned 0. With capture_output, *output gets what it printed.
// Otherwise the tool writes to this program's standard output and error
// directly, as it wrote it: the EXEC console path of the program that started
// the stand-in shows UTF-8 in code page 437 and passes any other byte (a DOS
// archive's names, already code page 437) as it is, so translating here would
// only garble names whose code page 437 bytes happen to read as UTF-8.
int host_tool_run(const HostToolRun& run, std::string* output /* OUT, may be null */);

// True when a result of host_tool_run means the tool was ended for writing a
// file past max_file_bytes.
bool host_result_is_file_too_large(int result);

// True when the file system holding the directory has (next to) no room
// left, in bytes or in files: a write there has most likely failed for lack
// of space.
bool host_file_system_full(const std::string& directory);

// True when this kernel can confine a tool's writes (Landlock).
bool host_write_jail_available();

// Writes the bytes to standard output as they are.
void host_write_output(const std::string& text);
// The same to standard error.
void host_write_error(const std::string& text);

// What an entry of a directory is, seen without following it.
enum class HostNodeKind { File, Directory, Other /* symbolic link, device, FIFO, socket */ };

struct HostNode {
  std::string name;
  HostNodeKind kind = HostNodeKind::Other;
  int64_t size = 0;              // bytes, for files
  int64_t modified_seconds = 0;  // modification time
  int64_t modified_nanoseconds = 0;
  uint64_t links = 1;        // hard links to a file
  bool read_only = false;    // no write permission for its owner (DOS's read-only attribute)
  uint32_t permissions = 0;  // permission bits, set-ID and sticky bits included
  bool owned = true;         // owned by this process's user and group
};

// Kind of the entry a host path names, without following a final symbolic
// link; false when there is none.
bool host_node_at_path(const std::string& path, HostNode* node /* OUT */);

// Directory descriptors. host_directory_open follows the path as the operator
// gave it; host_directory_open_at never follows a link. -1 on failure.
int host_directory_open(const std::string& path);
int host_directory_open_at(int directory, const std::string& name);
void host_directory_close(int directory);
// The entries of a directory ("." and ".." left out), in no particular order.
bool host_directory_entries(int directory, std::vector<HostNode>* entries /* OUT */);
// The same entries with their names and kinds alone (the other fields keep
// their defaults), read from the directory itself wherever the file system
// tells the kind there, so a large directory costs what reading it costs.
bool host_directory_kinds(int directory, std::vector<HostNode>* entries /* OUT */);

// The entry under name in the directory, seen without following it; false
// when there is none.
bool host_node_at(int directory, const std::string& name, HostNode* node /* OUT */);
// True when the directory holds no entry at all ("." and ".." aside), told by
// reading its first entry: a directory emptied of thousands of files keeps
// its size on the host, so its size says nothing about what it holds.
bool host_directory_is_empty(const std::string& path);
// True when the directory holds so many entries that reading it whole costs
// more than looking names up in it one by one (its size on the host, about a
// thousand short names and more).
bool host_directory_is_large(const std::string& path);

// A new directory, mode 0700, named ".sgt-NNNNNN" inside parent; its name.
bool host_make_private_directory(const std::string& parent, std::string* name /* OUT */);
bool host_make_directory_at(int directory, const std::string& name);
// Renames within one file system; replaces an existing file (not a directory).
bool host_rename_at(int from_directory, const std::string& from, int to_directory, const std::string& to);
// The same, but fails (leaving both in place) when the new name is taken.
bool host_rename_noreplace_at(int from_directory, const std::string& from, int to_directory,
                              const std::string& to);
// Removes a file, link or empty directory, never following a link.
bool host_remove_at(int directory, const std::string& name, bool is_directory);
// Removes a whole tree depth first, never following a link.
bool host_remove_tree_at(int directory, const std::string& name);
// Copies a regular file's bytes into a new file to_name (replacing a file of
// that name) without following links on either side.
bool host_copy_file_at(int from_directory, const std::string& from, int to_directory, const std::string& to);
// Gives an extracted file or directory (node, as host_directory_entries gave
// it) what later stages need of it: owned by this process's user (a tool
// running as root restores the archive's owners), readable by it (directories
// also writable and searchable, so the tree can be listed and erased), and no
// set-user-ID, set-group-ID or sticky bit, and a file no execute bit either
// (nothing an upload carries is ever run on the host). The write permission of
// a file (DOS's read-only attribute) stays.
bool host_settle_entry_at(int directory, const HostNode& node);
// Sets the modification time of an entry, not following a link.
bool host_set_modified_at(int directory, const std::string& name, int64_t seconds, int64_t nanoseconds);
// Reads size bytes at offset of a regular file named by a host path (fewer
// when the file ends first), never following a final link; *file_size gets
// the whole file's size. False when it cannot be read.
bool host_read_file_range(const std::string& path, uint64_t offset, size_t size, std::string* bytes /* OUT */,
                          uint64_t* file_size /* OUT */);
// Modification time of a file named by a host path; false when missing.
bool host_modified_time(const std::string& path, int64_t* seconds /* OUT */, int64_t* nanoseconds /* OUT */);
bool host_set_modified_path(const std::string& path, int64_t seconds, int64_t nanoseconds);
// Whole paths: a hard link, a rename (replacing a file), a removal of a file
// or of a whole tree, never following a final link.
bool host_hard_link(const std::string& from, const std::string& to);
bool host_rename_path(const std::string& from, const std::string& to);
bool host_remove_tree(const std::string& path);
// Gives to the permission bits of from, execute bits left out (both files
// named by host paths).
bool host_copy_permissions(const std::string& from, const std::string& to);
// Copies a regular file to a new path (replacing a file there).
bool host_copy_file(const std::string& from, const std::string& to);
// The host's clock, in seconds since 1970, and a monotonic clock in
// microseconds.
int64_t host_now_seconds();
int64_t host_monotonic_microseconds_now();
// The host's current directory.
std::string host_working_directory();
