// Reads the member layout of an LZH archive (levels 0 to 2, behind a self-extracting program too).
#include <string>
#include <vector>

#include "dos_tools/shared/lzh_headers.h"
#include "dos_tools/shared/lzh_writer.h"

using lzh::DirectorySeparator;
using lzh::ExtendedDirectory;
using lzh::ExtendedFileName;
using lzh::get16;
using lzh::get32;
using lzh::header_sum;

namespace {

// A method name as the headers hold it: "-" two letters, a letter or digit, "-".
bool is_method(const std::string& s, uint64_t at) {
  return s[at] == '-' && s[at + 1] == 'l' && s[at + 4] == '-';
}

// Reads the member whose header starts at offset; false when there is none
// that holds together.
bool read_member(const std::string& s, uint64_t at, LzhStoredMember* m) {
  const uint64_t size = s.size();
  if (at + 22 > size || !is_method(s, at + 2)) return false;
  m->offset = at;
  m->method = s.substr(at + 2, 5);
  m->level = uint8_t(s[at + 20]);
  const uint64_t packed = get32(s, at + 7);
  if (m->level == 0 || m->level == 1) {
    const uint64_t header = uint64_t(uint8_t(s[at])) + 2;
    const uint64_t name_length = uint8_t(s[at + 21]);
    if (header < 22 + name_length + (m->level == 1 ? 5 : 0) || at + header > size) return false;
    if (header_sum(s, at + 2, header - 2) != uint8_t(s[at + 1])) return false;
    m->dos_time = get32(s, at + 15);
    std::string name = s.substr(at + 22, name_length);
    for (char& c : name)
      if (c == '\\' || c == char(DirectorySeparator)) c = '/';
    std::string directory;
    uint64_t next = at + header;
    uint64_t extended = 0;
    if (m->level == 1) {
      uint64_t length = get16(s, next - 2);
      while (length != 0) {
        if (length < 3 || next + length > size) return false;
        if (uint8_t(s[next]) == ExtendedFileName) name = s.substr(next + 1, length - 3);
        if (uint8_t(s[next]) == ExtendedDirectory) directory = s.substr(next + 1, length - 3);
        extended += length;
        next += length;
        length = get16(s, next - 2);
      }
      if (packed < extended) return false;
    }
    for (char& c : directory)
      if (c == '\\' || c == char(DirectorySeparator)) c = '/';
    if (!directory.empty() && directory.back() != '/') directory += '/';
    m->name = directory + name;
    m->size = header + packed;
  } else if (m->level == 2) {
    const uint64_t header = get16(s, at);
    if (header < 26 || at + header > size) return false;
    m->dos_time = lzh_dos_time(int64_t(get32(s, at + 15)));
    std::string name, directory;
    uint64_t next = at + 26;
    uint64_t length = get16(s, at + 24);
    while (length != 0) {
      if (length < 3 || next + length > at + header) return false;
      if (uint8_t(s[next]) == ExtendedFileName) name = s.substr(next + 1, length - 3);
      if (uint8_t(s[next]) == ExtendedDirectory) directory = s.substr(next + 1, length - 3);
      next += length;
      length = get16(s, next - 2);
    }
    for (char& c : directory)
      if (c == '\\' || c == char(DirectorySeparator)) c = '/';
    if (!directory.empty() && directory.back() != '/') directory += '/';
    m->name = directory + name;
    m->size = header + packed;
  } else {
    return false;
  }
  return m->offset + m->size <= size;
}

}  // namespace

bool lzh_read_layout(const std::string& archive, uint64_t* prefix_size,
                     std::vector<LzhStoredMember>* members) {
  members->clear();
  *prefix_size = 0;
  // An empty file, or the end mark alone: an archive without members.
  if (archive.empty() || archive[0] == 0) return true;
  // A self-extracting archive: the first place where a whole member header
  // holds together starts the archive.
  uint64_t at = 0;
  LzhStoredMember m;
  if (!read_member(archive, 0, &m)) {
    bool found = false;
    for (uint64_t i = 1; !found && i + 22 <= archive.size(); ++i) {
      if (archive[i + 2] == '-' && read_member(archive, i, &m)) {
        at = i;
        found = true;
      }
    }
    if (!found) return false;
  }
  *prefix_size = at;
  while (at < archive.size() && archive[at] != 0) {
    if (!read_member(archive, at, &m)) return false;
    members->push_back(m);
    at += m.size;
  }
  return true;
}
