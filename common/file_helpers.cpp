// File helpers shared by the three programs, written over the DOS file
// services as a DOS program would: find-first/find-next, handles, 4 KB blocks.
// The helpers that need names alone use the names-only search, which applies
// the same rules without examining every entry of a large directory.
#include "common/file_helpers.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

// Normal, read-only, hidden, system and archive files; no directories.
constexpr uint16_t FileSearch = AttrReadOnly | AttrHidden | AttrSystem;
constexpr uint16_t TreeSearch = FileSearch | AttrDirectory;
constexpr uint16_t BlockSize = 4096;

std::string padded_name(const char* name) {
  std::string text(name);
  text.resize(12, ' ');
  return text;
}

// The current drive and the current directory of each drive the tree
// deletion may touch, put back afterwards as far as they still exist.
struct Place {
  uint8_t drive;
  std::string directory;
};

Place current_place(uint8_t drive) {
  Place place{drive, ""};
  dos_get_current_directory(uint8_t(drive + 1), &place.directory);
  return place;
}

void restore_place(const Place& place) {
  std::string path = std::string(1, char('A' + place.drive)) + ":\\" + place.directory;
  dos_chdir(path);
}

// Deletes what the directory holds, depth first; a link is a file here (the
// find shows it as one), so it is removed and nothing behind it is touched.
// The names-only search reads the directory alone; a file is deleted at
// once, and only one that refuses (read-only) has its attributes cleared and
// is tried again, so a plain file costs one look and its removal. A
// directory's hidden and system attributes do not keep it from going.
DosError delete_contents(const std::string& directory) {
  DosFindData found{};
  DosError e = dos_find_first_name(directory + "\\*.*", TreeSearch, &found);
  if (e == dos_no_more_files || e == dos_file_not_found) return dos_ok;
  while (e == dos_ok) {
    const std::string name = found.name;
    const std::string path = directory + "\\" + name;
    if (found.attributes & AttrDirectory) {
      if (name != "." && name != "..") {
        if (DosError d = delete_contents(path)) return d;
        if (DosError d = dos_rmdir(path)) return d;
      }
    } else {
      DosError d = dos_delete(path);
      if (d == dos_access_denied) {
        if (DosError a = dos_set_attributes(path, 0)) return a;
        d = dos_delete(path);
      }
      if (d) return d;
    }
    e = dos_find_next(&found);
  }
  return e == dos_no_more_files ? dos_ok : e;
}

}  // namespace

bool file_exists(const std::string& pattern) {
  DosFindData found{};
  return dos_find_first_name(pattern, FileSearch, &found) == dos_ok;
}

int count_files(const std::string& pattern) {
  DosFindData found{};
  int count = 0;
  for (DosError e = dos_find_first_name(pattern, FileSearch, &found); e == dos_ok; e = dos_find_next(&found))
    ++count;
  return count;
}

int list_files(std::vector<std::string>& names) {
  if (names.empty()) return 0;
  DosFindData found{};
  size_t next = 1;
  for (DosError e = dos_find_first_name(names[0], FileSearch, &found); e == dos_ok && next < names.size();
       e = dos_find_next(&found))
    names[next++] = padded_name(found.name);
  return int(next - 1);
}

int32_t file_size(const std::string& pattern) {
  DosFindData found{};
  if (dos_find_first(pattern, FileSearch, &found) != dos_ok) return -1;
  return int32_t(found.size);
}

// The source is opened denying writers, so that copying a file onto itself
// fails at the create (sharing violation) instead of emptying it.
namespace {

bool copy_to(const std::string& source, const std::string& destination, bool only_new) {
  uint16_t in = 0, out = 0;
  if (dos_open(source, OpenRead | ShareDenyWrite, &in) != dos_ok) return false;
  if ((only_new ? dos_create_new(destination, 0, &out) : dos_create(destination, 0, &out)) != dos_ok) {
    dos_close(in);
    return false;
  }
  // The blocks move through the platform's copy service, inside the host's
  // kernel where it can, so a 1 GB upload moves about as fast as cp moves it;
  // the outcome is that of a 4096-byte read/write loop: a short write (disk
  // full) ends the copy, and the partial destination is deleted below.
  uint32_t done = 0;
  const bool copied = dos_copy_rest(in, out, &done) == dos_ok;
  uint16_t time = 0, date = 0;
  if (copied && dos_get_file_time(in, &time, &date) == dos_ok) dos_set_file_time(out, time, date);
  dos_close(in);
  dos_close(out);
  if (!copied) dos_delete(destination);
  return copied;
}

}  // namespace

bool copy_file(const std::string& source, const std::string& destination) {
  return copy_to(source, destination, false);
}

bool copy_file_new(const std::string& source, const std::string& destination) {
  return copy_to(source, destination, true);
}

// A drive root is refused outright: it cannot be removed, and emptying it
// first would erase a whole drive. The path itself must be a directory (a
// link to one is not followed: nothing is deleted).
bool delete_tree(const std::string& path) {
  std::string full;
  if (dos_full_path(path, &full) != dos_ok || full.size() <= 3) return false;
  uint16_t attributes = 0;
  if (dos_get_attributes(full, &attributes) != dos_ok || !(attributes & AttrDirectory)) return false;

  const uint8_t tree_drive = uint8_t(full[0] - 'A');
  const Place saved_current = current_place(dos_get_current_drive());
  const Place saved_tree_drive = current_place(tree_drive);

  // As DOS programs do it: step out of the tree when the current directory
  // lies inside it, so that it can be removed.
  const std::string tree_dir = full.substr(3);
  if (saved_tree_drive.directory == tree_dir ||
      saved_tree_drive.directory.compare(0, tree_dir.size() + 1, tree_dir + "\\") == 0) {
    const size_t slash = full.rfind('\\');
    dos_chdir(full.substr(0, slash < 3 ? 3 : slash));
  }

  DosError e = delete_contents(full);
  if (e == dos_ok) e = dos_set_attributes(full, 0);
  if (e == dos_ok) e = dos_rmdir(full);

  restore_place(saved_tree_drive);
  restore_place(saved_current);
  dos_set_current_drive(saved_current.drive);
  return e == dos_ok;
}

int count_lines(const std::string& path) {
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return -1;
  static uint8_t buffer[BlockSize];
  int carriage_returns = 0;
  // The last byte that is not a line feed decides whether a last line without
  // its carriage return adds one; a file of nothing but line feeds has none.
  bool any = false;
  uint8_t last = 0;
  for (;;) {
    uint16_t got = 0;
    if (dos_read(handle, buffer, BlockSize, &got) != dos_ok || got == 0) break;
    for (uint16_t i = 0; i < got; ++i) {
      if (buffer[i] == '\r') ++carriage_returns;
      if (buffer[i] != '\n') {
        any = true;
        last = buffer[i];
      }
    }
  }
  dos_close(handle);
  if (any && last != '\r') ++carriage_returns;
  return carriage_returns;
}

bool name_exists(const std::string& path) {
  uint16_t attributes = 0;
  return dos_get_attributes(path, &attributes) == dos_ok;
}

DosError write_all(uint16_t handle, const char* data, size_t size) {
  while (size > 0) {
    const uint16_t chunk = static_cast<uint16_t>(std::min<size_t>(size, 0x8000));
    uint16_t done = 0;
    if (const DosError e = dos_write(handle, data, chunk, &done)) return e;
    if (done != chunk) return dos_disk_full;
    data += chunk;
    size -= chunk;
  }
  return dos_ok;
}

void select_drive_of(const std::string& path) {
  if (path.empty()) return;
  const char letter = upper_case_letter(path[0]);
  if (letter >= 'A' && letter <= 'Z') dos_set_current_drive(static_cast<uint8_t>(letter - 'A'));
}
