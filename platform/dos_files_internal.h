// What the parts of the DOS file services share: the drive table, the
// handle table, the search slots and the resolution of DOS paths to host
// paths. dos_files.cpp holds the paths and the drive table, dos_handles.cpp
// the files and handles, dos_finds.cpp the finds. Inside the platform only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_files.h"

namespace dos_files_internal {

constexpr int DriveCount = 26;

constexpr int DriveZ = 25;

struct Drive {
  bool mapped = false;
  std::string host_root;             // absolute, no final slash (but "/")
  std::string real_root;             // host_root with its links resolved (the host's getcwd gives those)
  std::vector<std::string> current;  // current directory, upper-case DOS components
};

// DOS gives a program 20 handles; 0-4 are the standard devices.
constexpr int HandleCount = 20;

constexpr int FirstProgramHandle = 5;

enum class HandleKind : uint8_t { Free, Console, Null, File };

struct Handle {
  HandleKind kind = HandleKind::Free;
  int fd = -1;
  uint8_t access = OpenRead;  // OpenRead, OpenWrite or OpenReadWrite
  uint8_t share = ShareCompatibility;
  uint64_t device = 0, inode = 0;
  // Function 57h's date and time stay the file's time through later writes
  // and are written again at close.
  bool time_set = false;
  int64_t time_seconds = 0;
};

// One find-first and its find-next calls. The names that match are taken from
// the directory at find-first (so deleting entries meanwhile cannot make the
// search skip others); each entry is examined when its turn comes.
struct SearchEntry {
  std::string host_name;  // "." and ".." stand for the directory and its parent
  std::string dos_name;
  HostEntryKind kind;  // as the directory entry tells it
};

struct Search {
  uint32_t serial = 0;  // 0 = slot free
  uint64_t last_used = 0;
  std::string host_dir;
  std::string host_parent;  // for ".."
  uint16_t attributes = 0;
  bool names_only = false;  // dos_find_first_name: no look at each entry unless needed
  std::vector<SearchEntry> entries;
  size_t next = 0;
};

// A program that abandons searches (as DOS programs may) has its oldest slot
// reused; a find-next on it then ends with "no more files".
constexpr size_t SearchSlots = 64;

struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;  // as given, "." and ".." resolved
  bool trailing_separator = false;
};

// Where a DOS path lies on the host.
struct Resolved {
  std::string host_dir;   // the directory holding the entry (the root for the root)
  std::string host_path;  // the entry itself
  std::string name;       // last component as given; empty for the root
  bool is_root = false;
  bool exists = false;
  HostFileInfo info;  // of the entry itself (a link is not followed)
};

// The directory of the last path resolved, for the next path in the same
// directory (a tree erased, a listing opened, name by name): its DOS
// components as given and the host directory they led to. It is only a first
// guess: it stands when the entry is found in that host directory, or when
// that directory is still one (the entry is then missing); anything else
// resolves the path afresh. Decision: a directory found under another
// spelling ("WORK" for "work") keeps that spelling while it is used, even
// should an entry spelled exactly as given appear beside it later (two names
// DOS could not tell apart).
struct DirectoryMemo {
  std::string root;                // the drive's host root
  std::vector<std::string> parts;  // the directory's DOS components
  std::string host_dir;
};

extern std::array<Drive, DriveCount> drives;
extern int current_drive;
extern std::array<Handle, HandleCount> handles;
extern std::array<Search, SearchSlots> searches;
extern uint32_t next_serial;
extern uint64_t search_clock;
extern DirectoryMemo last_directory;

char upper(char c);
char lower(char c);
std::string upper_text(std::string s);
std::string lower_text(std::string s);
bool same_ignoring_case(const std::string& a, const std::string& b);
bool is_separator(char c);
bool has_wildcards(const std::string& s);
std::string join_host(const std::string& dir, const std::string& name);
std::string host_parent(const std::string& path);
std::string normalise_host(const std::string& path);
std::string absolute_host(const std::string& path);
bool is_forbidden_in_name(unsigned char c);
std::string dos_name_of_host(const std::string& host_name);
std::array<char, 11> fcb_form(const std::string& text);
bool fcb_matches(const std::array<char, 11>& pattern, const std::array<char, 11>& name);
DosError parse_dos_path(const std::string& text, DosPath* out);
DosError parse_for_file(const std::string& text, DosPath* out);
bool find_host_name(const std::string& dir, const std::string& name, std::string* host_name,
                    HostFileInfo* info /* OUT */);
bool memo_matches(const std::string& root, const DosPath& path);
DosError resolve(const DosPath& path, Resolved* out);
DosError resolve_text(const std::string& text, Resolved* out, bool allow_wildcards = false);
DosError resolve_directory(const DosPath& path, std::string* host_dir);
uint8_t attributes_of(const std::string& host_path, const HostFileInfo& info);
bool is_read_only(const HostFileInfo& info);
void dos_time_of(int64_t seconds, uint16_t* time, uint16_t* date);
int64_t host_seconds_of(uint16_t time, uint16_t date);
bool valid_handle(uint16_t handle);
bool reads(uint8_t access);
bool writes(uint8_t access);
bool share_allows(uint8_t share, uint8_t access);
bool opens_compatible(uint8_t access_a, uint8_t share_a, uint8_t access_b, uint8_t share_b);
bool sharing_allows(uint64_t device, uint64_t inode, uint8_t access, uint8_t share);
bool is_open(const HostFileInfo& info);
int free_handle();
DosError dos_error_of(HostFileError e, DosError otherwise);
HandleKind device_of_name(const std::string& name);
DosError open_device(HandleKind kind, uint8_t access, uint16_t* handle);
DosError open_host_file(const std::string& host_path, HostOpenFlags flags, uint8_t access, uint8_t share,
                        uint16_t* handle);
void close_handle(Handle& h);
int drive_letter_index(char c);
std::string stand_in_directory();
void read_drive_table();
extern std::vector<std::string> drive_table_problems;
extern bool drive_table_maps_nothing;
int drive_of_host(const std::string& host_path, std::vector<std::string>* rest);
void release_search(Search& s);
Search* search_of(const DosFindData& found);
DosError next_entry(Search& s, DosFindData* found);

}  // namespace dos_files_internal
