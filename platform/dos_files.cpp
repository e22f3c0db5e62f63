// Emulates DOS's drives, directories and file handles (interrupt 21h) over the
// host directories of the drive table.
//
// State: the drive table (letter -> host directory, each with its current
// directory as DOS components), the current drive, the handle table of the
// program (20 entries as in the PSP's job file table; 0-4 are the standard
// devices at start), and the search slots that find-first/find-next use.
//
// Names: a DOS path component is looked up case-insensitively in its host
// directory (the exact spelling first, then upper and lower case, then a scan);
// a component that is not there keeps its spelling. Components are used as
// given, longer than 8.3 included; only the finds restrict themselves to entries
// whose host name, upper-cased, is a legal 8.3 name (others, dot files among
// them, are not listed: a DOS program could not have made them).
#include "platform/dos_files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace {

constexpr int DriveCount = 26;
constexpr int DriveZ = 25;

struct Drive {
  bool mapped = false;
  std::string host_root;                // absolute, no final slash (but "/")
  std::string real_root;                // host_root with its links resolved (the host's getcwd gives those)
  std::vector<std::string> current;     // current directory, upper-case DOS components
};

std::array<Drive, DriveCount> drives;
int current_drive = 2;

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

std::array<Handle, HandleCount> handles;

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
std::array<Search, SearchSlots> searches;
uint32_t next_serial = 1;
uint64_t search_clock = 0;

// ---------------------------------------------------------------- text

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string upper_text(std::string s) {
  for (char& c : s) c = upper(c);
  return s;
}

std::string lower_text(std::string s) {
  for (char& c : s) c = lower(c);
  return s;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::string join_host(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string host_parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Lexical normalisation of an absolute host path: no ".", "..", "//" or final "/".
std::string normalise_host(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string absolute_host(const std::string& path) {
  if (!path.empty() && path[0] == '/') return normalise_host(path);
  std::string cwd(1, '/');  // stays the root when the host cannot say
  host_current_directory(&cwd);
  cwd += '/';
  cwd += path;
  return normalise_host(cwd);
}

// Characters DOS refuses in names (wildcards are checked separately).
bool is_forbidden_in_name(unsigned char c) {
  return c < 0x20 || std::strchr("\"<>|:", c) != nullptr;
}

// The DOS name under which a find shows a host entry: the host name upper-cased
// when that is a legal 8.3 name (1-8 characters, an optional dot and 1-3
// characters, printable ASCII but blanks and "*+,./:;<=>?[\]|"); empty otherwise.
std::string dos_name_of_host(const std::string& host_name) {
  const size_t dot = host_name.find('.');
  const size_t base = dot == std::string::npos ? host_name.size() : dot;
  if (base == 0 || base > 8) return "";
  if (dot != std::string::npos) {
    const size_t ext = host_name.size() - dot - 1;
    if (ext == 0 || ext > 3 || host_name.find('.', dot + 1) != std::string::npos) return "";
  }
  for (size_t i = 0; i < host_name.size(); ++i) {
    if (i == dot) continue;
    const unsigned char c = static_cast<unsigned char>(host_name[i]);
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) return "";
  }
  return upper_text(host_name);
}

// The 11 characters of a name or pattern as a directory entry holds them: the
// name in 8, the extension in 3, blank-padded; "*" fills its field with "?".
std::array<char, 11> fcb_form(const std::string& text) {
  std::array<char, 11> out;
  out.fill(' ');
  if (text == "." || text == "..") {
    for (size_t i = 0; i < text.size(); ++i) out[i] = '.';
    return out;
  }
  const size_t dot = text.find('.');
  auto fill = [&](size_t from, size_t to, size_t field, size_t width) {
    size_t n = 0;
    for (size_t i = from; i < to && n < width; ++i) {
      if (text[i] == '*') {
        while (n < width) out[field + n++] = '?';
        break;
      }
      out[field + n++] = upper(text[i]);
    }
  };
  fill(0, dot == std::string::npos ? text.size() : dot, 0, 8);
  if (dot != std::string::npos) fill(dot + 1, text.size(), 8, 3);
  return out;
}

bool fcb_matches(const std::array<char, 11>& pattern, const std::array<char, 11>& name) {
  for (size_t i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

// ---------------------------------------------------------------- paths

struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;  // as given, "." and ".." resolved
  bool trailing_separator = false;
};

// Splits a DOS path and applies the drive's current directory. An unmapped
// drive gives dos_invalid_drive (callers turn it into what their DOS function
// reports); a ".." above the root or a forbidden character gives path not found.
DosError parse_dos_path(const std::string& text, DosPath* out) {
  DosPath path;
  path.drive = current_drive;
  size_t i = 0;
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = upper(text[0]);
    if (letter < 'A' || letter > 'Z') return dos_path_not_found;
    path.drive = letter - 'A';
    i = 2;
  }
  if (!drives[size_t(path.drive)].mapped) return dos_invalid_drive;
  if (i < text.size() && is_separator(text[i])) {
    ++i;
  } else {
    path.parts = drives[size_t(path.drive)].current;
  }
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !is_separator(text[j])) ++j;
    std::string part = text.substr(i, j - i);
    path.trailing_separator = j < text.size() && j + 1 == text.size();
    // "NAME." is NAME with an empty extension, as DOS reads it ("*." stays "*").
    if (part.find_first_not_of('.') != std::string::npos)
      while (part.back() == '.') part.pop_back();
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (path.parts.empty()) return dos_path_not_found;
      path.parts.pop_back();
      continue;
    }
    if (part.find_first_not_of('.') == std::string::npos) return dos_path_not_found;
    for (char c : part)
      if (is_forbidden_in_name(static_cast<unsigned char>(c))) return dos_path_not_found;
    path.parts.push_back(part);
  }
  // Wildcards belong in the last component only.
  for (size_t k = 0; k + 1 < path.parts.size(); ++k)
    if (has_wildcards(path.parts[k])) return dos_path_not_found;
  *out = std::move(path);
  return dos_ok;
}

DosError parse_for_file(const std::string& text, DosPath* out) {
  const DosError e = parse_dos_path(text, out);
  return e == dos_invalid_drive ? dos_path_not_found : e;
}

// The host spelling of `name` in host directory `dir`; false when absent.
// Finds the host entry a DOS name means in a host directory: the name as
// given, in upper or lower case (one lstat each), else by reading the
// directory. *info is the entry's own (a link is not followed).
bool find_host_name(const std::string& dir, const std::string& name, std::string* host_name,
                    HostFileInfo* info /* OUT */) {
  const std::string spellings[] = {name, upper_text(name), lower_text(name)};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0 && spellings[i] == spellings[0]) continue;
    if (host_lstat(join_host(dir, spellings[i]), info) == HostFileOk) {
      *host_name = spellings[i];
      return true;
    }
  }
  HostDirectory* directory = nullptr;
  if (host_open_directory(dir, &directory) != HostFileOk) return false;
  std::string entry;
  HostEntryKind kind;
  bool found = false;
  while (host_next_entry(directory, &entry, &kind)) {
    if (same_ignoring_case(entry, name)) {
      *host_name = entry;
      found = true;
      break;
    }
  }
  host_close_directory(directory);
  return found && host_lstat(join_host(dir, *host_name), info) == HostFileOk;
}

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
DirectoryMemo last_directory;

bool memo_matches(const std::string& root, const DosPath& path) {
  const size_t n = path.parts.size();
  if (last_directory.host_dir.empty() || last_directory.root != root || last_directory.parts.size() + 1 != n)
    return false;
  for (size_t k = 0; k + 1 < n; ++k)
    if (last_directory.parts[k] != path.parts[k]) return false;
  return true;
}

// Resolves every directory of the path (each must exist: path not found
// otherwise) and looks up the last component.
DosError resolve(const DosPath& path, Resolved* out) {
  Resolved r;
  const std::string& root = drives[size_t(path.drive)].host_root;
  const size_t n = path.parts.size();
  if (n > 0 && memo_matches(root, path)) {
    const std::string& memo_dir = last_directory.host_dir;
    std::string host_name = path.parts.back();
    bool found = false;
    if (!has_wildcards(host_name)) found = find_host_name(memo_dir, path.parts.back(), &host_name, &r.info);
    HostFileInfo dir_info;
    if (found || (host_stat(memo_dir, &dir_info) == HostFileOk && dir_info.kind == HostEntryKind::Directory)) {
      r.host_dir = memo_dir;
      r.name = path.parts.back();
      r.exists = found;
      r.host_path = join_host(r.host_dir, host_name);
      *out = std::move(r);
      return dos_ok;
    }
  }
  std::string dir = root;
  for (size_t k = 0; k + 1 < n; ++k) {
    std::string host_name;
    HostFileInfo info;
    if (!find_host_name(dir, path.parts[k], &host_name, &info)) return dos_path_not_found;
    dir = join_host(dir, host_name);
    // A link to a directory is a way through (the operator's own tree may be
    // built of them); only then is a second look needed.
    if (info.kind == HostEntryKind::Link && host_stat(dir, &info) != HostFileOk) return dos_path_not_found;
    if (info.kind != HostEntryKind::Directory) return dos_path_not_found;
  }
  if (n == 0) {
    r.host_dir = dir;
    r.host_path = dir;
    r.is_root = true;
    r.exists = host_stat(dir, &r.info) == HostFileOk;
    if (!r.exists || r.info.kind != HostEntryKind::Directory) return dos_path_not_found;
    *out = std::move(r);
    return dos_ok;
  }
  last_directory.root = root;
  last_directory.parts.assign(path.parts.begin(), path.parts.end() - 1);
  last_directory.host_dir = dir;
  r.host_dir = dir;
  r.name = path.parts.back();
  std::string host_name = r.name;
  if (!has_wildcards(r.name)) r.exists = find_host_name(dir, r.name, &host_name, &r.info);
  r.host_path = join_host(dir, host_name);
  *out = std::move(r);
  return dos_ok;
}

DosError resolve_text(const std::string& text, Resolved* out, bool allow_wildcards = false) {
  DosPath path;
  if (DosError e = parse_for_file(text, &path)) return e;
  if (!allow_wildcards && !path.parts.empty() && has_wildcards(path.parts.back())) return dos_file_not_found;
  return resolve(path, out);
}

// A directory named by a DOS path (links to directories are fine here: it is a
// place to go, not a tree to delete).
DosError resolve_directory(const DosPath& path, std::string* host_dir) {
  Resolved r;
  if (DosError e = resolve(path, &r)) return e;
  if (r.is_root) {
    *host_dir = r.host_path;
    return dos_ok;
  }
  HostFileInfo info;
  if (!r.exists || host_stat(r.host_path, &info) != HostFileOk || info.kind != HostEntryKind::Directory)
    return dos_path_not_found;
  *host_dir = r.host_path;
  return dos_ok;
}

// ---------------------------------------------------------------- attributes and times

uint8_t attributes_of(const std::string& host_path, const HostFileInfo& info) {
  switch (info.kind) {
    case HostEntryKind::Directory:
      return uint8_t(AttrDirectory | (host_get_extra_attributes(host_path) & (AttrHidden | AttrSystem)));
    case HostEntryKind::Link:
      // Shown as the link itself, a plain file: nothing looks behind it.
      return AttrArchive;
    default:
      return uint8_t(AttrArchive | (info.writable ? 0 : AttrReadOnly) |
                     (host_get_extra_attributes(host_path) & (AttrHidden | AttrSystem)));
  }
}

bool is_read_only(const HostFileInfo& info) { return info.kind == HostEntryKind::Regular && !info.writable; }

// DOS dates run from 1980 to 2107; host times outside are pinned to the ends.
void dos_time_of(int64_t seconds, uint16_t* time, uint16_t* date) {
  const HostLocalTime t = host_local_time(seconds);
  if (t.year < 1980) {
    *date = dos_pack_date(1980, 1, 1);
    *time = 0;
  } else if (t.year > 2107) {
    *date = dos_pack_date(2107, 12, 31);
    *time = dos_pack_time(23, 59, 58);
  } else {
    *date = dos_pack_date(t.year, t.month, t.day);
    *time = dos_pack_time(t.hour, t.minute, t.second);
  }
}

int64_t host_seconds_of(uint16_t time, uint16_t date) {
  HostLocalTime t{1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2};
  return host_time_from_local(t);
}

// ---------------------------------------------------------------- handles and sharing

bool valid_handle(uint16_t handle) { return handle < HandleCount && handles[handle].kind != HandleKind::Free; }

bool reads(uint8_t access) { return access == OpenRead || access == OpenReadWrite; }
bool writes(uint8_t access) { return access == OpenWrite || access == OpenReadWrite; }

// Whether an open in sharing mode `share` lets another open with `access` in.
bool share_allows(uint8_t share, uint8_t access) {
  switch (share) {
    case ShareDenyAll: return false;
    case ShareDenyWrite: return !writes(access);
    case ShareDenyRead: return !reads(access);
    default: return true;  // deny none
  }
}

// Two opens of one file by this program. Compatibility-mode opens get along
// with each other; against an open in a sharing mode, a compatibility-mode open
// counts as deny-write when it only reads and as deny-all otherwise (SHARE's
// rule, without its exception for read-only files).
bool opens_compatible(uint8_t access_a, uint8_t share_a, uint8_t access_b, uint8_t share_b) {
  if (share_a == ShareCompatibility && share_b == ShareCompatibility) return true;
  auto effective = [](uint8_t access, uint8_t share) -> uint8_t {
    if (share != ShareCompatibility) return share;
    return access == OpenRead ? ShareDenyWrite : ShareDenyAll;
  };
  return share_allows(effective(access_a, share_a), access_b) && share_allows(effective(access_b, share_b), access_a);
}

bool sharing_allows(uint64_t device, uint64_t inode, uint8_t access, uint8_t share) {
  for (const Handle& h : handles) {
    if (h.kind != HandleKind::File || h.device != device || h.inode != inode) continue;
    if (!opens_compatible(h.access, h.share, access, share)) return false;
  }
  return true;
}

bool is_open(const HostFileInfo& info) {
  for (const Handle& h : handles)
    if (h.kind == HandleKind::File && h.device == info.device && h.inode == info.inode) return true;
  return false;
}

int free_handle() {
  for (int i = 0; i < HandleCount; ++i)
    if (handles[size_t(i)].kind == HandleKind::Free) return i;
  return -1;
}

DosError dos_error_of(HostFileError e, DosError otherwise) {
  switch (e) {
    case HostFileOk: return dos_ok;
    case HostFileNotFound: return dos_file_not_found;
    case HostFileNotDirectory: return dos_path_not_found;
    case HostFileExists:
    case HostFileDenied:
    case HostFileNotEmpty: return dos_access_denied;
    case HostFileNoSpace: return dos_disk_full;
    case HostFileTooManyOpen: return dos_too_many_open_files;
    default: return otherwise;
  }
}

// The device a name stands for in every directory, as DOS has it (CON, NUL
// and the ports, with any extension). The ports are bit buckets here.
HandleKind device_of_name(const std::string& name) {
  const std::string device = dos_device_named(name);
  if (device == "CON") return HandleKind::Console;
  return device.empty() ? HandleKind::Free : HandleKind::Null;
}

DosError open_device(HandleKind kind, uint8_t access, uint16_t* handle) {
  const int h = free_handle();
  if (h < 0) return dos_too_many_open_files;
  handles[size_t(h)] = Handle{};
  handles[size_t(h)].kind = kind;
  handles[size_t(h)].access = access;
  *handle = uint16_t(h);
  return dos_ok;
}

DosError open_host_file(const std::string& host_path, HostOpenFlags flags, uint8_t access, uint8_t share,
                        uint16_t* handle) {
  const int h = free_handle();
  if (h < 0) return dos_too_many_open_files;
  int fd = -1;
  if (HostFileError e = host_open(host_path, flags, &fd)) return dos_error_of(e, dos_access_denied);
  HostFileInfo info;
  if (host_fstat(fd, &info) != HostFileOk || info.kind != HostEntryKind::Regular) {
    host_close(fd);
    return dos_access_denied;
  }
  if (!sharing_allows(info.device, info.inode, access, share)) {
    host_close(fd);
    return dos_sharing_violation;
  }
  Handle& entry = handles[size_t(h)];
  entry = Handle{};
  entry.kind = HandleKind::File;
  entry.fd = fd;
  entry.access = access;
  entry.share = share;
  entry.device = info.device;
  entry.inode = info.inode;
  *handle = uint16_t(h);
  return dos_ok;
}

void close_handle(Handle& h) {
  if (h.kind == HandleKind::File) {
    if (h.time_set) host_set_modified(h.fd, h.time_seconds);
    host_close(h.fd);
  }
  h = Handle{};
}

// ---------------------------------------------------------------- drive table

int drive_letter_index(char c) {
  c = upper(c);
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// The stand-ins' folder, found from where the running program lies so that a
// build tree and an installation work alike wherever they are put: the
// installed layout PREFIX/bin and PREFIX/lib/siftgate/dos, the build tree's
// bin and dos, or the program's own folder (a stand-in starting another).
// A folder counts when COMMAND.COM is in it; with none found, drive Z: is the
// installed layout's folder, and a child run then fails as DOS fails on a
// program that is not there.
std::string stand_in_directory() {
  const std::string exe_dir = host_executable_directory();
  if (exe_dir.empty()) return "/usr/lib/siftgate/dos";
  const std::string installed = normalise_host(exe_dir + "/../lib/siftgate/dos");
  for (const std::string& folder : {installed, normalise_host(exe_dir + "/../dos"), exe_dir}) {
    HostFileInfo info;
    if (host_stat(join_host(folder, "COMMAND.COM"), &info) == HostFileOk) return folder;
  }
  return installed;
}

void read_drive_table() {
  for (Drive& d : drives) d = Drive{};
  const char* setting = host_setting("SGT_DRIVES");
  const std::string table = setting ? setting : "";
  size_t i = 0;
  bool any = false;
  while (i <= table.size()) {
    size_t j = table.find(';', i);
    if (j == std::string::npos) j = table.size();
    const std::string item = table.substr(i, j - i);
    i = j + 1;
    if (item.size() < 3 || item[1] != '=') continue;
    const int letter = drive_letter_index(item[0]);
    if (letter < 0) continue;
    drives[size_t(letter)].mapped = true;
    drives[size_t(letter)].host_root = absolute_host(item.substr(2));
    any = true;
  }
  if (!any) {
    drives[2].mapped = true;
    drives[2].host_root.assign(1, '/');
  }
  if (!drives[DriveZ].mapped) {
    drives[DriveZ].mapped = true;
    drives[DriveZ].host_root = normalise_host(stand_in_directory());
  }
  for (Drive& d : drives) {
    if (!d.mapped) continue;
    if (!host_real_path(d.host_root, &d.real_root)) d.real_root = d.host_root;
  }
}

// The drive whose host directory holds the host path (longest prefix), the
// root taken as written in the table or with its links resolved.
int drive_of_host(const std::string& host_path, std::vector<std::string>* rest) {
  int best = -1;
  size_t best_length = 0;
  for (int d = 0; d < DriveCount; ++d) {
    const Drive& drive = drives[size_t(d)];
    if (!drive.mapped) continue;
    for (const std::string* root : {&drive.host_root, &drive.real_root}) {
      const bool inside = *root == "/" || host_path == *root ||
                          (host_path.size() > root->size() && host_path.compare(0, root->size(), *root) == 0 &&
                           host_path[root->size()] == '/');
      if (!inside) continue;
      const size_t length = *root == "/" ? 0 : root->size();
      if (best < 0 || length > best_length) {
        best = d;
        best_length = length;
      }
    }
  }
  if (best < 0) return -1;
  rest->clear();
  size_t i = best_length;
  while (i < host_path.size()) {
    size_t j = host_path.find('/', i + 1);
    if (j == std::string::npos) j = host_path.size();
    const std::string part = host_path.substr(i + 1, j - i - 1);
    if (!part.empty()) rest->push_back(part);
    i = j;
  }
  return best;
}

// ---------------------------------------------------------------- finds

void release_search(Search& s) { s = Search{}; }

Search* search_of(const DosFindData& found) {
  uint32_t slot = 0, serial = 0;
  std::memcpy(&slot, found.reserved + 1, 4);
  std::memcpy(&serial, found.reserved + 5, 4);
  if (slot >= SearchSlots || serial == 0 || searches[slot].serial != serial) return nullptr;
  return &searches[slot];
}

// Gives the next entry of the search that still exists and passes the
// attribute rule; releases the search when none is left.
DosError next_entry(Search& s, DosFindData* found) {
  const uint8_t allowed = uint8_t(s.attributes & (AttrHidden | AttrSystem | AttrDirectory));
  s.last_used = ++search_clock;
  while (s.next < s.entries.size()) {
    const SearchEntry& entry = s.entries[s.next++];
    const std::string host_path = entry.host_name == "."    ? s.host_dir
                                  : entry.host_name == ".." ? s.host_parent
                                                            : join_host(s.host_dir, entry.host_name);
    if (s.names_only) {
      HostEntryKind kind = entry.kind;
      HostFileInfo info;
      if (kind == HostEntryKind::Unknown) {
        if (host_lstat(host_path, &info) != HostFileOk) continue;
        kind = info.kind;
      }
      if (kind == HostEntryKind::Other) continue;
      uint8_t attributes = kind == HostEntryKind::Directory ? AttrDirectory : 0;
      if ((allowed & (AttrHidden | AttrSystem)) != (AttrHidden | AttrSystem) && kind != HostEntryKind::Link)
        attributes |= host_get_extra_attributes(host_path) & (AttrHidden | AttrSystem);
      if ((attributes & ~allowed) != 0) continue;
      found->attributes = attributes;
      found->time = found->date = 0;
      found->size = 0;
      std::memset(found->name, 0, sizeof found->name);
      std::memcpy(found->name, entry.dos_name.data(), std::min<size_t>(entry.dos_name.size(), 12));
      return dos_ok;
    }
    HostFileInfo info;
    const HostFileError e = entry.host_name == "." || entry.host_name == ".." ? host_stat(host_path, &info)
                                                                          : host_lstat(host_path, &info);
    if (e != HostFileOk || info.kind == HostEntryKind::Other || info.kind == HostEntryKind::Unknown) continue;
    const uint8_t attributes = attributes_of(host_path, info);
    if ((attributes & (AttrHidden | AttrSystem | AttrDirectory) & ~allowed) != 0) continue;
    found->attributes = attributes;
    dos_time_of(info.modified, &found->time, &found->date);
    found->size = info.kind == HostEntryKind::Directory ? 0 : uint32_t(std::min<uint64_t>(info.size, 0xFFFFFFFFu));
    std::memset(found->name, 0, sizeof found->name);
    std::memcpy(found->name, entry.dos_name.data(), std::min<size_t>(entry.dos_name.size(), 12));
    return dos_ok;
  }
  release_search(s);
  return dos_no_more_files;
}

}  // namespace

// ================================================================ start-up

// Reads the settings afresh each time it is called (tests start over with it):
// handles 5 and up are closed, searches forgotten.
void dos_files_start() {
  for (int h = 0; h < HandleCount; ++h) close_handle(handles[size_t(h)]);
  handles[StdIn].kind = HandleKind::Console;
  handles[StdOut].kind = HandleKind::Console;
  handles[StdOut].access = OpenWrite;
  handles[StdErr].kind = HandleKind::Console;
  handles[StdErr].access = OpenWrite;
  handles[3].kind = HandleKind::Null;  // AUX
  handles[3].access = OpenReadWrite;
  handles[4].kind = HandleKind::Null;  // PRN
  handles[4].access = OpenWrite;
  for (Search& s : searches) release_search(s);
  last_directory = DirectoryMemo{};
  read_drive_table();

  // The current drive and directory: where the host's current directory lies,
  // else the first mapped drive (by letter) at its root.
  std::string cwd;
  std::vector<std::string> rest;
  const int drive = host_current_directory(&cwd) ? drive_of_host(normalise_host(cwd), &rest) : -1;
  if (drive >= 0) {
    current_drive = drive;
    for (auto& part : rest) part = upper_text(part);
    drives[size_t(drive)].current = rest;
  } else {
    for (int d = 0; d < DriveCount; ++d)
      if (drives[size_t(d)].mapped) {
        current_drive = d;
        break;
      }
  }
}

// ================================================================ files

DosError dos_create(const std::string& path, uint8_t attributes, uint16_t* handle) {
  if (attributes & (AttrDirectory | AttrVolumeLabel)) return dos_access_denied;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  const HandleKind device = device_of_name(r.name);
  if (device != HandleKind::Free) return open_device(device, OpenReadWrite, handle);
  if (r.exists) {
    if (r.info.kind == HostEntryKind::Directory || r.info.kind == HostEntryKind::Other || is_read_only(r.info))
      return dos_access_denied;
    HostFileInfo target;
    if (host_stat(r.host_path, &target) == HostFileOk &&
        !sharing_allows(target.device, target.inode, OpenReadWrite, ShareCompatibility))
      return dos_sharing_violation;
  }
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  flags.truncate = true;
  if (DosError e = open_host_file(r.host_path, flags, OpenReadWrite, ShareCompatibility, handle)) return e;
  host_set_extra_attributes(r.host_path, uint8_t(attributes & (AttrHidden | AttrSystem)));
  // A file created read-only stays writable through this handle, as in DOS.
  if (attributes & AttrReadOnly) host_set_writable(r.host_path, false);
  return dos_ok;
}

DosError dos_create_new(const std::string& path, uint8_t attributes, uint16_t* handle) {
  if (attributes & (AttrDirectory | AttrVolumeLabel)) return dos_access_denied;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  if (device_of_name(r.name) != HandleKind::Free || r.exists) return dos_file_exists;
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  flags.exclusive = true;
  int fd = -1;
  if (const HostFileError e = host_open(r.host_path, flags, &fd); e != HostFileOk)
    return e == HostFileExists ? dos_file_exists : dos_error_of(e, dos_access_denied);
  host_close(fd);
  // The file is this program's now; it is opened as dos_create opens one.
  flags.exclusive = false;
  flags.create = false;
  if (DosError e = open_host_file(r.host_path, flags, OpenReadWrite, ShareCompatibility, handle)) {
    host_unlink(r.host_path);
    return e;
  }
  host_set_extra_attributes(r.host_path, uint8_t(attributes & (AttrHidden | AttrSystem)));
  if (attributes & AttrReadOnly) host_set_writable(r.host_path, false);
  return dos_ok;
}

DosError dos_open(const std::string& path, uint8_t mode, uint16_t* handle) {
  const uint8_t access = mode & 0x07;
  const uint8_t share = mode & 0x70;
  if (access > OpenReadWrite || share > ShareDenyNone) return dos_invalid_access;
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root) return dos_access_denied;
  const HandleKind device = device_of_name(r.name);
  if (device != HandleKind::Free) return open_device(device, access, handle);
  if (!r.exists) return dos_file_not_found;
  HostFileInfo target;
  if (host_stat(r.host_path, &target) != HostFileOk) return dos_file_not_found;
  if (target.kind != HostEntryKind::Regular) return dos_access_denied;
  if (writes(access) && is_read_only(target)) return dos_access_denied;
  HostOpenFlags flags;
  flags.read = reads(access);
  flags.write = writes(access);
  return open_host_file(r.host_path, flags, access, share, handle);
}

DosError dos_close(uint16_t handle) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  close_handle(handles[handle]);
  return dos_ok;
}

void dos_close_all() {
  for (int h = FirstProgramHandle; h < HandleCount; ++h) close_handle(handles[size_t(h)]);
}

DosError dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) {
    // The console has no keyboard line input here and the other devices give
    // nothing: reading them is at end of file.
    *done = 0;
    return dos_ok;
  }
  if (!reads(h.access)) return dos_access_denied;
  size_t n = 0;
  if (HostFileError e = host_read(h.fd, buffer, count, &n)) return dos_error_of(e, dos_read_fault);
  *done = uint16_t(n);
  return dos_ok;
}

// A write that cannot write everything (a full disk) gives dos_disk_full and,
// unlike other failures, reports in *done what was written.
DosError dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind == HandleKind::Console) {
    console_device_write(handle == StdErr ? StdErr : StdOut, static_cast<const uint8_t*>(buffer), count);
    *done = count;
    return dos_ok;
  }
  if (h.kind == HandleKind::Null) {
    *done = count;
    return dos_ok;
  }
  if (!writes(h.access)) return dos_access_denied;
  if (count == 0) {
    int64_t position = 0;
    if (host_seek(h.fd, 0, 1, &position) != HostFileOk || host_truncate(h.fd, position) != HostFileOk)
      return dos_write_fault;
    *done = 0;
    return dos_ok;
  }
  size_t n = 0;
  const HostFileError e = host_write(h.fd, buffer, count, &n);
  if (e == HostFileNoSpace) {
    *done = uint16_t(n);
    return dos_disk_full;
  }
  if (e != HostFileOk) return dos_error_of(e, dos_write_fault);
  *done = uint16_t(n);
  return dos_ok;
}

DosError dos_copy_rest(uint16_t from, uint16_t to, uint32_t* copied) {
  *copied = 0;
  if (!valid_handle(from) || !valid_handle(to)) return dos_invalid_handle;
  Handle& in = handles[from];
  Handle& out = handles[to];
  if (in.kind == HandleKind::File && out.kind == HandleKind::File) {
    if (!reads(in.access) || !writes(out.access)) return dos_access_denied;
    int64_t n = 0;
    const HostFileError e = host_copy_rest(in.fd, out.fd, &n);
    *copied = uint32_t(n);
    if (e == HostFileNoSpace) return dos_disk_full;
    return e == HostFileOk ? dos_ok : dos_error_of(e, dos_write_fault);
  }
  // Devices: the plain loop.
  uint8_t buffer[4096];
  for (;;) {
    uint16_t got = 0, written = 0;
    if (DosError e = dos_read(from, buffer, sizeof buffer, &got)) return e;
    if (got == 0) return dos_ok;
    const DosError e = dos_write(to, buffer, got, &written);
    *copied += written;
    if (e != dos_ok) return e;
    if (written != got) return dos_disk_full;
  }
}

// Positions are 32-bit; a seek that would land before the start of the file
// is refused (invalid function) rather than wrapped.
DosError dos_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  if (origin > SeekEnd) return dos_invalid_function;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) {
    *position = 0;
    return dos_ok;
  }
  int64_t base = 0;
  if (origin == SeekCurrent) {
    if (host_seek(h.fd, 0, 1, &base) != HostFileOk) return dos_invalid_handle;
  } else if (origin == SeekEnd) {
    HostFileInfo info;
    if (host_fstat(h.fd, &info) != HostFileOk) return dos_invalid_handle;
    base = int64_t(info.size);
  }
  const int64_t target = base + offset;
  if (target < 0 || target > int64_t(0xFFFFFFFFu)) return dos_invalid_function;
  int64_t result = 0;
  if (host_seek(h.fd, target, 0, &result) != HostFileOk) return dos_invalid_function;
  *position = uint32_t(result);
  return dos_ok;
}

DosError dos_get_file_time(uint16_t handle, uint16_t* time, uint16_t* date) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  int64_t seconds = 0;
  if (h.kind != HandleKind::File) {
    return dos_invalid_handle;
  } else if (h.time_set) {
    seconds = h.time_seconds;
  } else {
    HostFileInfo info;
    if (host_fstat(h.fd, &info) != HostFileOk) return dos_invalid_handle;
    seconds = info.modified;
  }
  dos_time_of(seconds, time, date);
  return dos_ok;
}

DosError dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  if (!valid_handle(handle)) return dos_invalid_handle;
  Handle& h = handles[handle];
  if (h.kind != HandleKind::File) return dos_invalid_handle;
  h.time_set = true;
  h.time_seconds = host_seconds_of(time, date);
  if (host_set_modified(h.fd, h.time_seconds) != HostFileOk) return dos_access_denied;
  return dos_ok;
}

// ================================================================ names

// Deleting removes a link itself, never what it points to.
DosError dos_delete(const std::string& path) {
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (r.is_root || (r.exists && r.info.kind == HostEntryKind::Directory)) return dos_access_denied;
  if (!r.exists) return dos_file_not_found;
  if (is_read_only(r.info)) return dos_access_denied;
  if (r.info.kind == HostEntryKind::Regular && is_open(r.info)) return dos_sharing_violation;
  return dos_error_of(host_unlink(r.host_path), dos_access_denied);
}

DosError dos_rename(const std::string& from, const std::string& to) {
  DosPath from_path, to_path;
  if (DosError e = parse_for_file(from, &from_path)) return e;
  if (DosError e = parse_for_file(to, &to_path)) return e;
  if (from_path.drive != to_path.drive) return dos_not_same_device;
  if ((!from_path.parts.empty() && has_wildcards(from_path.parts.back())) ||
      (!to_path.parts.empty() && has_wildcards(to_path.parts.back())))
    return dos_file_not_found;
  Resolved source, target;
  if (DosError e = resolve(from_path, &source)) return e;
  if (source.is_root) return dos_access_denied;
  if (!source.exists) return dos_file_not_found;
  if (DosError e = resolve(to_path, &target)) return e;
  if (target.is_root || target.exists) return dos_access_denied;
  if (source.info.kind == HostEntryKind::Regular && is_open(source.info)) return dos_sharing_violation;
  return dos_error_of(host_rename(source.host_path, target.host_path), dos_access_denied);
}

DosError dos_get_attributes(const std::string& path, uint16_t* attributes) {
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (!r.exists) return dos_file_not_found;
  *attributes = attributes_of(r.host_path, r.info);
  return dos_ok;
}

// Read-only, hidden and system can be set; the archive bit is accepted and
// not kept (every file reads as archived). A link is left as it is: its
// target is not the program's to change.
DosError dos_set_attributes(const std::string& path, uint16_t attributes) {
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e;
  if (!r.exists) return dos_file_not_found;
  if (r.is_root || (attributes & AttrVolumeLabel)) return dos_access_denied;
  const bool directory = r.info.kind == HostEntryKind::Directory;
  if ((attributes & AttrDirectory) && !directory) return dos_access_denied;
  if (r.info.kind == HostEntryKind::Link) return dos_ok;
  if (r.info.kind == HostEntryKind::Other) return dos_access_denied;
  // Only what changes reaches the host: clearing the attributes of a plain
  // file (delete_tree does it for every file) costs one look.
  if (!directory && is_read_only(r.info) != ((attributes & AttrReadOnly) != 0)) {
    if (HostFileError e = host_set_writable(r.host_path, (attributes & AttrReadOnly) == 0))
      return dos_error_of(e, dos_access_denied);
  }
  const uint8_t extra = uint8_t(attributes & (AttrHidden | AttrSystem));
  if (host_get_extra_attributes(r.host_path) != extra) host_set_extra_attributes(r.host_path, extra);
  return dos_ok;
}

// ================================================================ directories

DosError dos_mkdir(const std::string& path) {
  Resolved r;
  if (DosError e = resolve_text(path, &r)) return e == dos_file_not_found ? dos_path_not_found : e;
  if (r.is_root || r.exists) return dos_access_denied;
  const HostFileError e = host_mkdir(r.host_path);
  return e == HostFileNotFound ? dos_path_not_found : dos_error_of(e, dos_access_denied);
}

DosError dos_rmdir(const std::string& path) {
  DosPath p;
  if (DosError e = parse_for_file(path, &p)) return e;
  if (!p.parts.empty() && has_wildcards(p.parts.back())) return dos_path_not_found;
  Resolved r;
  if (DosError e = resolve(p, &r)) return e;
  if (r.is_root) return dos_access_denied;
  // A link is not a directory here: removing "it" would mean its target.
  if (!r.exists || r.info.kind != HostEntryKind::Directory) return dos_path_not_found;
  // The current directory of its drive, or a directory above it, stays.
  const std::vector<std::string>& current = drives[size_t(p.drive)].current;
  if (current.size() >= p.parts.size() &&
      std::equal(p.parts.begin(), p.parts.end(), current.begin(), same_ignoring_case))
    return dos_remove_current_directory;
  const HostFileError e = host_rmdir(r.host_path);
  return e == HostFileNotFound ? dos_path_not_found : dos_error_of(e, dos_access_denied);
}

DosError dos_chdir(const std::string& path) {
  DosPath p;
  if (DosError e = parse_for_file(path, &p)) return e;
  if (!p.parts.empty() && has_wildcards(p.parts.back())) return dos_path_not_found;
  std::string host_dir;
  if (DosError e = resolve_directory(p, &host_dir)) return e == dos_file_not_found ? dos_path_not_found : e;
  for (auto& part : p.parts) part = upper_text(part);
  drives[size_t(p.drive)].current = std::move(p.parts);
  return dos_ok;
}

DosError dos_get_current_directory(uint8_t drive, std::string* directory) {
  const int d = drive == 0 ? current_drive : drive - 1;
  if (d < 0 || d >= DriveCount || !drives[size_t(d)].mapped) return dos_invalid_drive;
  std::string text;
  for (const auto& part : drives[size_t(d)].current) {
    if (!text.empty()) text += '\\';
    text += part;
  }
  *directory = text;
  return dos_ok;
}

uint8_t dos_get_current_drive() { return uint8_t(current_drive); }

DosError dos_get_disk_space(uint8_t drive, DosDiskSpace* space) {
  constexpr uint32_t SectorsPerCluster = 8;
  constexpr uint32_t BytesPerSector = 512;
  constexpr uint64_t ClusterBytes = uint64_t(SectorsPerCluster) * BytesPerSector;
  const int d = drive == 0 ? current_drive : drive - 1;
  if (d < 0 || d >= DriveCount || !drives[size_t(d)].mapped) return dos_invalid_drive;
  uint64_t free_bytes = 0, total_bytes = 0;
  if (host_free_space(drives[size_t(d)].host_root, &free_bytes, &total_bytes) != HostFileOk)
    return dos_invalid_drive;
  space->sectors_per_cluster = SectorsPerCluster;
  space->bytes_per_sector = BytesPerSector;
  space->free_clusters = uint32_t(std::min<uint64_t>(free_bytes / ClusterBytes, 0xffffffff));
  space->total_clusters = uint32_t(std::min<uint64_t>(total_bytes / ClusterBytes, 0xffffffff));
  return dos_ok;
}

DosError dos_set_current_drive(uint8_t drive) {
  if (drive >= DriveCount || !drives[drive].mapped) return dos_invalid_drive;
  current_drive = drive;
  return dos_ok;
}

// Resolves names and "." and ".." only; the file need not exist.
DosError dos_full_path(const std::string& path, std::string* full) {
  DosPath p;
  if (DosError e = parse_for_file(path, &p)) return e;
  std::string text = std::string(1, char('A' + p.drive)) + ":\\";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += upper_text(p.parts[i]);
  }
  *full = text;
  return dos_ok;
}

// ================================================================ finds

// No match gives "file not found" for a plain name and "no more files" for a
// pattern with wildcards, as DOS reports them. "." and ".." are listed in a
// subdirectory when directories are asked for.
namespace {

DosError find_first(const std::string& pattern, uint16_t attributes, bool names_only, DosFindData* found) {
  DosPath p;
  if (DosError e = parse_for_file(pattern, &p)) return e;
  if (attributes == AttrVolumeLabel) return dos_no_more_files;  // no volume labels here
  const std::string name = p.parts.empty() || p.trailing_separator ? "" : p.parts.back();
  const bool wildcards = has_wildcards(name);
  if (!p.parts.empty() && !p.trailing_separator) p.parts.pop_back();
  std::string host_dir;
  if (DosError e = resolve_directory(p, &host_dir)) return e;
  if (name.empty()) return dos_file_not_found;

  // Take the oldest slot (a free one is oldest of all).
  size_t slot = 0;
  for (size_t i = 1; i < SearchSlots; ++i)
    if (searches[i].serial == 0 || (searches[slot].serial != 0 && searches[i].last_used < searches[slot].last_used))
      slot = i;
  Search& s = searches[slot];
  release_search(s);
  s.host_dir = host_dir;
  s.host_parent = host_parent(host_dir);
  s.attributes = attributes;
  s.names_only = names_only;
  const std::array<char, 11> wanted = fcb_form(name);
  if (!wildcards) {
    std::string host_name;
    HostFileInfo info;
    if (find_host_name(host_dir, name, &host_name, &info)) {
      const std::string dos_name = dos_name_of_host(host_name);
      if (!dos_name.empty() && fcb_form(dos_name) == wanted)
        s.entries.push_back({host_name, dos_name, HostEntryKind::Unknown});
    }
  } else {
    if ((attributes & AttrDirectory) && !p.parts.empty()) {
      for (const char* dots : {".", ".."})
        if (fcb_matches(wanted, fcb_form(dots))) s.entries.push_back({dots, dots, HostEntryKind::Directory});
    }
    HostDirectory* directory = nullptr;
    if (host_open_directory(host_dir, &directory) != HostFileOk) return dos_path_not_found;
    std::string host_name;
    HostEntryKind kind;
    while (host_next_entry(directory, &host_name, &kind)) {
      if (kind == HostEntryKind::Directory && !(attributes & AttrDirectory)) continue;
      if (kind == HostEntryKind::Other) continue;
      std::string dos_name = dos_name_of_host(host_name);
      if (dos_name.empty() || !fcb_matches(wanted, fcb_form(dos_name))) continue;
      s.entries.push_back({std::move(host_name), std::move(dos_name), kind});
    }
    host_close_directory(directory);
  }
  s.serial = next_serial++;
  if (next_serial == 0) next_serial = 1;
  DosFindData result{};
  result.reserved[0] = uint8_t(p.drive + 1);
  const uint32_t slot32 = uint32_t(slot);
  std::memcpy(result.reserved + 1, &slot32, 4);
  std::memcpy(result.reserved + 5, &s.serial, 4);
  const DosError e = next_entry(s, &result);
  if (e != dos_ok) return wildcards ? dos_no_more_files : dos_file_not_found;
  *found = result;
  return dos_ok;
}

}  // namespace

DosError dos_find_first(const std::string& pattern, uint16_t attributes, DosFindData* found) {
  return find_first(pattern, attributes, false, found);
}

DosError dos_find_first_name(const std::string& pattern, uint16_t attributes, DosFindData* found) {
  return find_first(pattern, attributes, true, found);
}

DosError dos_find_next(DosFindData* found) {
  Search* s = search_of(*found);
  if (!s) return dos_no_more_files;
  DosFindData result = *found;
  if (DosError e = next_entry(*s, &result)) return e;
  *found = result;
  return dos_ok;
}

bool dos_name_matches(const std::string& pattern, const std::string& name) {
  return fcb_matches(fcb_form(pattern), fcb_form(name));
}

uint16_t dos_pack_date(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }
uint16_t dos_pack_time(int hour, int minute, int second) { return uint16_t(hour << 11 | minute << 5 | second / 2); }

// ================================================================ host view

// An unmapped drive gives invalid drive, so that a stand-in can say which.
bool dos_lists_host_name(const std::string& host_name) { return !dos_name_of_host(host_name).empty(); }

DosError dos_host_path(const std::string& dos_path, std::string* host_path) {
  DosPath p;
  if (DosError e = parse_dos_path(dos_path, &p)) return e;
  Resolved r;
  if (DosError e = resolve(p, &r)) return e;
  *host_path = r.host_path;
  return dos_ok;
}

bool dos_path_of_host(const std::string& host_path, std::string* dos_path) {
  std::vector<std::string> rest;
  const int drive = drive_of_host(absolute_host(host_path), &rest);
  if (drive < 0) return false;
  std::string text = std::string(1, char('A' + drive)) + ":\\";
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) text += '\\';
    text += upper_text(rest[i]);
  }
  *dos_path = text;
  return true;
}

std::string dos_drive_table_text() {
  std::string text;
  for (int d = 0; d < DriveCount; ++d) {
    if (!drives[size_t(d)].mapped) continue;
    if (!text.empty()) text += ';';
    text += char('A' + d);
    text += '=';
    text += drives[size_t(d)].host_root;
  }
  return text;
}
