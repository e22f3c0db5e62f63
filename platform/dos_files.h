// DOS drives, directories and files (interrupt 21h), over the host directories
// of the drive table SGT_DRIVES. Every function returns a DOS error code
// (dos_ok on success) and leaves its outputs untouched on failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum DosError : uint16_t {
  dos_ok = 0,
  dos_invalid_function = 1,
  dos_file_not_found = 2,
  dos_path_not_found = 3,
  dos_too_many_open_files = 4,
  dos_access_denied = 5,
  dos_invalid_handle = 6,
  dos_invalid_format = 11,
  dos_invalid_access = 12,
  dos_invalid_drive = 15,
  dos_remove_current_directory = 16,
  dos_not_same_device = 17,
  dos_no_more_files = 18,
  dos_write_fault = 29,
  dos_read_fault = 30,
  dos_sharing_violation = 32,
  dos_lock_violation = 33,
  dos_disk_full = 39,  // "handle disk full": a write that could not write everything
  dos_file_exists = 80,
};

// File attributes.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolumeLabel = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;

// Open modes (interrupt 21h function 3Dh, AL): access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t OpenRead = 0x00;
constexpr uint8_t OpenWrite = 0x01;
constexpr uint8_t OpenReadWrite = 0x02;
constexpr uint8_t ShareCompatibility = 0x00;
constexpr uint8_t ShareDenyAll = 0x10;
constexpr uint8_t ShareDenyWrite = 0x20;
constexpr uint8_t ShareDenyRead = 0x30;
constexpr uint8_t ShareDenyNone = 0x40;

// Seek origins (function 42h).
constexpr uint8_t SeekStart = 0;
constexpr uint8_t SeekCurrent = 1;
constexpr uint8_t SeekEnd = 2;

// Standard handles.
constexpr uint16_t StdIn = 0, StdOut = 1, StdErr = 2;

// Files: create/truncate (3Ch), open (3Dh), close (3Eh), read (3Fh), write (40h,
// a count of 0 truncates at the current position), seek (42h), date and time (57h).
// A program has 20 handles (0-4: CON, CON, CON, AUX, PRN); writes to a console
// handle go to the console device. A write that could not write everything
// (disk full) gives dos_disk_full and, unlike other failures, sets *done to
// what was written. Opening a file that this program holds open in a sharing
// mode that forbids the new access gives dos_sharing_violation; so does
// deleting or renaming an open file.
DosError dos_create(const std::string& path, uint8_t attributes, uint16_t* handle /* OUT */);
// Create new file (5Bh): as dos_create, but an entry of that name already
// there (a file, a directory, a link) gives dos_file_exists and is left
// alone; the look and the creation are one step on the host.
DosError dos_create_new(const std::string& path, uint8_t attributes, uint16_t* handle /* OUT */);
DosError dos_open(const std::string& path, uint8_t mode, uint16_t* handle /* OUT */);
DosError dos_close(uint16_t handle);
DosError dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done /* OUT */);
DosError dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done /* OUT */);
// The platform's copy service: copies the rest of `from` (from its position to
// its end) onto `to` at its position, with the same outcome as a loop of
// reads and writes but carried out by the host (inside its kernel where it
// can). A write that cannot write everything gives dos_disk_full; *copied is
// what was written, also on failure.
DosError dos_copy_rest(uint16_t from, uint16_t to, uint32_t* copied /* OUT */);
DosError dos_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position /* OUT */);
DosError dos_get_file_time(uint16_t handle, uint16_t* time /* OUT */, uint16_t* date /* OUT */);
DosError dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date);
// Closes every handle the program opened (5 and up); the standard ones stay.
void dos_close_all();

// Names: delete (41h), rename or move within a drive (56h), attributes (43h).
DosError dos_delete(const std::string& path);
DosError dos_rename(const std::string& from, const std::string& to);
DosError dos_get_attributes(const std::string& path, uint16_t* attributes /* OUT */);
DosError dos_set_attributes(const std::string& path, uint16_t attributes);

// Directories (39h, 3Ah, 3Bh, 47h) and drives (0Eh, 19h; 0 = A:).
DosError dos_mkdir(const std::string& path);
DosError dos_rmdir(const std::string& path);
DosError dos_chdir(const std::string& path);
// drive: 0 = the current one, 1 = A:, ... The text has no drive and no leading
// or trailing backslash ("" at the root), upper case, as DOS gives it.
DosError dos_get_current_directory(uint8_t drive, std::string* directory /* OUT */);
uint8_t dos_get_current_drive();  // 0 = A:
// Free space of a drive as the extended call gives it (7303h, FAT32 DOS;
// drive 0 = the current one, 1 = A:, ...): 512-byte sectors, 8 to a cluster,
// and 32-bit cluster counts, so that disks of any size the host has read true
// (function 36h's 16-bit counts would stop at 2 GB).
struct DosDiskSpace {
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t free_clusters = 0;
  uint32_t total_clusters = 0;
};
DosError dos_get_disk_space(uint8_t drive, DosDiskSpace* space /* OUT */);
// The same for the file system that holds a directory (7303h takes a path as
// well). On the host one drive may hold several file systems (a directory of
// it may be a mount of its own): what is written into a directory counts
// against the one it lies on, not against the drive root's. Path not found
// for a directory that is not there.
DosError dos_get_directory_space(const std::string& directory, DosDiskSpace* space /* OUT */);
DosError dos_set_current_drive(uint8_t drive);  // 0 = A:; invalid drive when unmapped

// Full-path resolution (60h): "X:\DIR\FILE" in upper case, "." and ".." resolved.
DosError dos_full_path(const std::string& path, std::string* full /* OUT */);

// Find first / find next (4Eh / 4Fh) with the disk transfer area's layout. The
// reserved bytes hold the search state. A search that has run out (or is
// abandoned) holds no host resource past the next find-first.
#pragma pack(push, 1)
struct DosFindData {
  uint8_t reserved[21];
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];  // "NAME.EXT", NUL-terminated, upper case
};
#pragma pack(pop)
static_assert(sizeof(DosFindData) == 43);

// attributes: the usual DOS rule: normal, read-only and archive files always
// match; hidden, system and directory entries only when asked for; volume label
// alone gives the label (none here).
// Links are shown as themselves (plain files), never followed. Entries whose
// host name is not a legal 8.3 name (upper-cased) are not shown. No match gives
// dos_file_not_found for a name without wildcards and dos_no_more_files for a
// pattern; "." and ".." come first in a subdirectory when directories are asked for.
DosError dos_find_first(const std::string& pattern, uint16_t attributes, DosFindData* found /* OUT */);
DosError dos_find_next(DosFindData* found /* IN/OUT */);
// The same search for listings that need names alone (the file helpers): only
// the name and the attribute bits the rule needs are filled, time, date and size
// are 0, and an entry is examined on the host only when the rule cannot be
// decided from the directory itself (hidden or system not asked for), so a
// large directory costs about what reading it costs. The names are those the
// directory held at find-first. dos_find_next continues it.
DosError dos_find_first_name(const std::string& pattern, uint16_t attributes, DosFindData* found /* OUT */);

// True when find-first shows a host entry of this name: its name, upper-cased,
// is a legal 8.3 name. (Entries of other names can be opened by name, not found.)
bool dos_lists_host_name(const std::string& host_name);

// True when the path's last component names a DOS device (CON, NUL, AUX,
// PRN, COM1-4, LPT1-3, CLOCK$, with any extension), which DOS finds in
// every directory: opening or creating it reaches the device, never a file.
bool dos_names_device(const std::string& path);

// DOS's wildcard rule, as find-first applies it: the name and the pattern
// compared field by field in their 8.3 form ("*" fills its field with "?",
// "?" matches any character), without regard to case.
bool dos_name_matches(const std::string& pattern, const std::string& name);

// DOS date and time words: date = (year - 1980) << 9 | month << 5 | day,
// time = hour << 11 | minute << 5 | second / 2.
uint16_t dos_pack_date(int year, int month, int day);
uint16_t dos_pack_time(int hour, int minute, int second);

// For the stand-ins and the platform itself: the host path a DOS path names
// (each component looked up case-insensitively; a missing one keeps its
// spelling). Fails with invalid drive / path not found as DOS would.
DosError dos_host_path(const std::string& dos_path, std::string* host_path /* OUT */);
// The DOS path of a host path (the longest drive prefix), for paths inside a
// mapped drive; false otherwise.
bool dos_path_of_host(const std::string& host_path, std::string* dos_path /* OUT */);
// The drive table as SGT_DRIVES text, Z: included, for a child's environment.
std::string dos_drive_table_text();
// What was wrong with SGT_DRIVES when the drives were read, one sentence
// each: an entry that is not LETTER=DIRECTORY (left out), a drive given twice,
// a drive whose directory is not there, a table that maps no drive (then no
// drive but Z: is mapped: only a table not given at all means C=/). Empty for
// a sound table.
const std::vector<std::string>& dos_drive_table_problems();
// True when SGT_DRIVES is given but none of its entries maps a drive (only Z:,
// the stand-ins, is there): nothing of a board can be reached.
bool dos_drive_table_maps_nothing();
// Each of them on standard error as "PROGRAM: problem", for a program's start.
void dos_tell_drive_table_problems(const char* program);
// The host folder of the project's own stand-ins (COMMAND.COM, PKUNZIP.EXE,
// ...), found from where the running program lies; drive Z: unless the
// drive table maps Z: itself.
std::string dos_stand_in_directory();
