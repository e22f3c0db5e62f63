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
//
// This file holds the paths and the drive table, dos_handles.cpp the files
// and handles, dos_finds.cpp the finds; dos_files_internal.h is what they
// share.
#include "platform/dos_files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/dos_files_internal.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/host_outputs.h"
#include "platform/host_process.h"

namespace dos_files_internal {

std::array<Drive, DriveCount> drives;
int current_drive = 2;

std::array<Handle, HandleCount> handles;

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
bool is_forbidden_in_name(unsigned char c) { return c < 0x20 || std::strchr("\"<>|:", c) != nullptr; }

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
    if (found ||
        (host_stat(memo_dir, &dir_info) == HostFileOk && dir_info.kind == HostEntryKind::Directory)) {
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

DosError resolve_text(const std::string& text, Resolved* out, bool allow_wildcards) {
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
  HostLocalTime t{1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11,         (time >> 5) & 63, (time & 31) * 2};
  return host_time_from_local(t);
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

std::vector<std::string> drive_table_problems;
bool drive_table_maps_nothing = false;

void read_drive_table() {
  for (Drive& d : drives) d = Drive{};
  drive_table_problems.clear();
  drive_table_maps_nothing = false;
  const char* setting = host_setting("SGT_DRIVES");
  const std::string table = setting ? setting : "";
  size_t i = 0;
  bool any = false, given = false;
  while (i <= table.size()) {
    size_t j = table.find(';', i);
    if (j == std::string::npos) j = table.size();
    const std::string item = table.substr(i, j - i);
    i = j + 1;
    if (item.find_first_not_of(" \t") == std::string::npos) continue;  // "C=/a;;D=/b", a final ";"
    given = true;
    const int letter = item.size() >= 3 && item[1] == '=' ? drive_letter_index(item[0]) : -1;
    if (letter < 0) {
      // A typo (C:/srv/bbs, C=) leaves the entry out, and says so: it never
      // quietly becomes a table of other drives.
      drive_table_problems.push_back("SGT_DRIVES entry \"" + item +
                                     "\" is not LETTER=DIRECTORY (as C=/srv/bbs): it is left out");
      continue;
    }
    Drive& drive = drives[size_t(letter)];
    const char name[] = {char('A' + letter), ':', '\0'};
    if (drive.mapped)
      drive_table_problems.push_back(std::string("SGT_DRIVES gives drive ") + name +
                                     " twice: the last entry counts");
    drive.mapped = true;
    drive.host_root = absolute_host(item.substr(2));
    any = true;
    HostFileInfo info;
    if (host_stat(drive.host_root, &info) != HostFileOk || info.kind != HostEntryKind::Directory) {
      std::string why = std::string("SGT_DRIVES maps drive ") + name + " to " + drive.host_root +
                        ", which is not a directory";
      // "C=/srv/bbs,D=/srv" is one drive whose directory has a comma in it.
      const size_t comma = item.find(',', 2);
      if (comma != std::string::npos && comma + 2 < item.size() && item[comma + 2] == '=' &&
          drive_letter_index(item[comma + 1]) >= 0)
        why += " (entries are separated by ';', not ',')";
      drive_table_problems.push_back(why);
    }
  }
  // Only a table that is not given at all means the host's root as C:; one
  // whose every entry is a typo maps no drive of the board's.
  if (!any && !given) {
    drives[2].mapped = true;
    drives[2].host_root.assign(1, '/');
  } else if (!any) {
    drive_table_problems.push_back("SGT_DRIVES maps no drive");
    drive_table_maps_nothing = true;
  }
  if (!drives[DriveZ].mapped) {
    drives[DriveZ].mapped = true;
    drives[DriveZ].host_root = dos_stand_in_directory();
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
                          (host_path.size() > root->size() &&
                           host_path.compare(0, root->size(), *root) == 0 && host_path[root->size()] == '/');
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

}  // namespace dos_files_internal

using namespace dos_files_internal;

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

namespace {

// The free and total space of the host file system holding host_path, in the
// units of the extended free-space call.
DosError disk_space_of_host(const std::string& host_path, DosDiskSpace* space) {
  constexpr uint32_t SectorsPerCluster = 8;
  constexpr uint32_t BytesPerSector = 512;
  constexpr uint64_t ClusterBytes = uint64_t(SectorsPerCluster) * BytesPerSector;
  uint64_t free_bytes = 0, total_bytes = 0;
  if (host_free_space(host_path, &free_bytes, &total_bytes) != HostFileOk) return dos_invalid_drive;
  space->sectors_per_cluster = SectorsPerCluster;
  space->bytes_per_sector = BytesPerSector;
  space->free_clusters = uint32_t(std::min<uint64_t>(free_bytes / ClusterBytes, 0xffffffff));
  space->total_clusters = uint32_t(std::min<uint64_t>(total_bytes / ClusterBytes, 0xffffffff));
  return dos_ok;
}

}  // namespace

DosError dos_get_disk_space(uint8_t drive, DosDiskSpace* space) {
  const int d = drive == 0 ? current_drive : drive - 1;
  if (d < 0 || d >= DriveCount || !drives[size_t(d)].mapped) return dos_invalid_drive;
  return disk_space_of_host(drives[size_t(d)].host_root, space);
}

DosError dos_get_directory_space(const std::string& directory, DosDiskSpace* space) {
  DosPath p;
  if (DosError e = parse_for_file(directory, &p)) return e;
  std::string host_dir;
  if (DosError e = resolve_directory(p, &host_dir)) return e;
  return disk_space_of_host(host_dir, space);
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

// ================================================================ host view

// An unmapped drive gives invalid drive, so that a stand-in can say which.
bool dos_names_device(const std::string& path) {
  const size_t start = path.find_last_of("\\/:");
  return device_of_name(start == std::string::npos ? path : path.substr(start + 1)) != HandleKind::Free;
}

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

const std::vector<std::string>& dos_drive_table_problems() { return drive_table_problems; }

bool dos_drive_table_maps_nothing() { return drive_table_maps_nothing; }

void dos_tell_drive_table_problems(const char* program) {
  for (const std::string& problem : drive_table_problems)
    host_error_line(std::string(program) + ": " + problem);
}

std::string dos_stand_in_directory() {
  static const std::string folder = normalise_host(stand_in_directory());
  return folder;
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
