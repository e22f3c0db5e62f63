// Writes LZH archives: -lh5- packing, level 0-2 headers, and the member
// layout of existing archives.
#include "dos_tools/shared/lzh_writer.h"

#include <algorithm>

#include "dos_tools/shared/archive_names.h"
#include "platform/host_files.h"

namespace {

constexpr uint8_t OsMsDos = 'M';
constexpr uint8_t AttributeArchive = 0x20;
constexpr uint8_t ExtendedCommon = 0x00;  // header CRC
constexpr uint8_t ExtendedFileName = 0x01;
constexpr uint8_t ExtendedDirectory = 0x02;  // components ended by FFh
constexpr uint8_t ExtendedAttribute = 0x40;  // DOS attributes, 2 bytes
constexpr uint8_t DirectorySeparator = 0xFF;

void put16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

uint32_t get16(const std::string& s, uint64_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

uint32_t get32(const std::string& s, uint64_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

uint8_t header_sum(const std::string& s, uint64_t from, uint64_t size) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < size; ++i) sum += uint8_t(s[from + i]);
  return uint8_t(sum);
}

void split_name(const std::string& path, std::string* directory, std::string* file) {
  const size_t cut = path.find_last_of('/');
  *directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  *file = cut == std::string::npos ? path : path.substr(cut + 1);
}

// The directory in the form of an extended header: every "/" an FFh.
std::string directory_field(const std::string& directory) {
  std::string field = directory;
  for (char& c : field)
    if (c == '/') c = char(DirectorySeparator);
  return field;
}

void put_extended(std::string* out, uint8_t type, const std::string& data) {
  put16(out, uint32_t(data.size() + 3));
  out->push_back(char(type));
  out->append(data);
}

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

uint32_t lzh_dos_time(int64_t unix_time) {
  const HostLocalTime t = host_local_time(unix_time);
  if (t.year < 1980) return (1u << 5 | 1u) << 16;
  if (t.year > 2107) return uint32_t((127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u));
  const uint32_t date = uint32_t(t.year - 1980) << 9 | uint32_t(t.month) << 5 | uint32_t(t.day);
  const uint32_t time = uint32_t(t.hour) << 11 | uint32_t(t.minute) << 5 | uint32_t(t.second / 2);
  return date << 16 | time;
}

bool lzh_member_bytes(const LzhFileInfo& info, const uint8_t* data, size_t size, int level, std::string* out,
                      const LzhEffort& effort) {
  if (uint64_t(size) > 0xFFFFFFFFull || level < 0 || level > 2 || info.name.empty()) return false;
  std::string directory, file;
  split_name(info.name, &directory, &file);
  if (file.empty()) return false;
  const uint16_t crc = lzh_crc16(data, size);
  std::string packed;
  bool stored = size == 0;
  if (!stored) {
    packed = lzh_compress_lh5(data, size, effort);
    stored = packed.size() >= size;
  }
  const char* method = stored ? "-lh0-" : "-lh5-";
  const uint64_t data_size = stored ? size : packed.size();
  const uint8_t attributes = uint8_t(info.attributes | AttributeArchive);
  std::string h;
  if (level == 0 || level == 1) {
    // Level 0 keeps the whole path in the name, with "\" as DOS writes it;
    // level 1 keeps the directory in an extended header.
    std::string name = level == 0 ? info.name : file;
    if (level == 0)
      for (char& c : name)
        if (c == '/') c = '\\';
    // Level 1 with a directory: its extended header, then the common one
    // with the CRC of the whole header, as LHA 2.x writes them.
    std::string extended;
    if (level == 1 && !directory.empty()) {
      put_extended(&extended, ExtendedDirectory, directory_field(directory));
      put_extended(&extended, ExtendedCommon, std::string(2, '\0'));
    }
    const uint64_t header = 22 + name.size() + 2 + (level == 1 ? 3 : 0);
    if (header - 2 > 255 || extended.size() + data_size > 0xFFFFFFFFull) return false;
    h.push_back(char(uint8_t(header - 2)));
    h.push_back(0);
    h.append(method, 5);
    put32(&h, uint32_t(extended.size() + data_size));
    put32(&h, uint32_t(size));
    put32(&h, info.dos_time);
    h.push_back(char(attributes));
    h.push_back(char(level));
    h.push_back(char(uint8_t(name.size())));
    h.append(name);
    put16(&h, crc);
    if (level == 1) {
      h.push_back(char(OsMsDos));
      // The extended headers follow, each ending in the next one's size;
      // the first size closes the base header.
      h.append(extended);
      put16(&h, 0);
    }
    h[1] = char(header_sum(h, 2, header - 2));
    if (!extended.empty()) {
      const uint16_t header_crc = lzh_crc16(reinterpret_cast<const uint8_t*>(h.data()), h.size());
      h[h.size() - 4] = char(header_crc & 0xFF);
      h[h.size() - 3] = char(header_crc >> 8);
    }
  } else {
    std::string extended;
    put_extended(&extended, ExtendedCommon, std::string(2, '\0'));
    put_extended(&extended, ExtendedFileName, file);
    if (!directory.empty()) put_extended(&extended, ExtendedDirectory, directory_field(directory));
    put_extended(&extended, ExtendedAttribute, std::string{char(attributes), '\0'});
    uint64_t header = 24 + extended.size() + 2;
    // A header size with a low byte of 0 would read as the archive's end
    // mark to some readers: one byte of padding follows then, as LHA adds.
    const bool pad = (header & 0xFF) == 0;
    if (pad) ++header;
    if (header > 0xFFFF || data_size > 0xFFFFFFFFull) return false;
    put16(&h, uint32_t(header));
    h.append(method, 5);
    put32(&h, uint32_t(data_size));
    put32(&h, uint32_t(size));
    put32(&h, uint32_t(std::clamp<int64_t>(info.unix_time, 0, 0xFFFFFFFFll)));
    h.push_back(char(AttributeArchive));
    h.push_back(2);
    put16(&h, crc);
    h.push_back(char(OsMsDos));
    h.append(extended);
    put16(&h, 0);
    if (pad) h.push_back(0);
    // The header's own CRC, over the whole header with the field at 0.
    const uint16_t header_crc = lzh_crc16(reinterpret_cast<const uint8_t*>(h.data()), h.size());
    h[24 + 3] = char(header_crc & 0xFF);
    h[24 + 4] = char(header_crc >> 8);
  }
  out->append(h);
  if (stored)
    out->append(reinterpret_cast<const char*>(data), size);
  else
    out->append(packed);
  return true;
}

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

bool lzh_read_file(const std::string& host_path, const std::string& stored_name, LzhFileInfo* info,
                   std::string* data) {
  // Only a regular file is packed, never what a link points to.
  HostFileInfo seen;
  if (host_lstat(host_path, &seen) != HostFileOk || seen.kind != HostEntryKind::Regular) return false;
  int fd = -1;
  HostOpenFlags flags;
  if (host_open(host_path, flags, &fd) != HostFileOk) return false;
  HostFileInfo stat;
  bool ok = host_fstat(fd, &stat) == HostFileOk && stat.kind == HostEntryKind::Regular &&
            stat.size <= 0xFFFFFFFFull;
  if (ok) {
    data->assign(size_t(stat.size), '\0');
    size_t have = 0;
    while (ok && have < data->size()) {
      size_t done = 0;
      ok = host_read(fd, &(*data)[have], data->size() - have, &done) == HostFileOk && done > 0;
      have += done;
    }
    // A file that grew meanwhile is taken as far as it was when opened.
  }
  host_close(fd);
  if (!ok) return false;
  info->name = stored_name;
  info->unix_time = stat.modified;
  info->dos_time = lzh_dos_time(stat.modified);
  info->attributes =
      uint8_t(AttributeArchive | (stat.writable ? 0 : 0x01) | (host_get_extra_attributes(host_path) & 0x06));
  return true;
}

bool lzh_write_file(const std::string& host_path, const std::string& bytes) {
  int fd = -1;
  HostOpenFlags flags;
  flags.read = false;
  flags.write = true;
  flags.create = true;
  flags.truncate = true;
  if (host_open(host_path, flags, &fd) != HostFileOk) return false;
  size_t done = 0;
  bool ok = host_write(fd, bytes.data(), bytes.size(), &done) == HostFileOk && done == bytes.size();
  ok = ok && host_sync(fd) == HostFileOk;
  host_close(fd);
  if (!ok) host_unlink(host_path);
  return ok;
}

bool lzh_add_members(const std::string& existing, const std::vector<LzhAddition>& additions, int level,
                     LzhReplace replace, std::string* archive, std::string* failed, const LzhEffort& effort) {
  failed->clear();
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  if (!lzh_read_layout(existing, &prefix, &members)) return false;
  // Each stored member, or the new bytes that take its place.
  std::vector<std::string> replaced(members.size());
  std::vector<bool> is_replaced(members.size(), false);
  std::vector<std::string> added_names, added;
  for (const LzhAddition& a : additions) {
    LzhFileInfo info;
    std::string data, bytes;
    if (!lzh_read_file(a.host_path, a.stored_name, &info, &data) ||
        !lzh_member_bytes(info, reinterpret_cast<const uint8_t*>(data.data()), data.size(), level, &bytes,
                          effort)) {
      *failed = a.stored_name;
      return false;
    }
    size_t same = members.size();
    for (size_t i = 0; i < members.size() && same == members.size(); ++i)
      if (same_dos_name(members[i].name, a.stored_name)) same = i;
    if (same == members.size()) {
      // A name given twice on one command line is stored once, the later file.
      size_t earlier = added_names.size();
      for (size_t i = 0; i < added_names.size() && earlier == added_names.size(); ++i)
        if (same_dos_name(added_names[i], a.stored_name)) earlier = i;
      if (earlier == added_names.size()) {
        added_names.push_back(a.stored_name);
        added.push_back(std::move(bytes));
      } else {
        added[earlier] = std::move(bytes);
      }
    } else if (replace == LzhReplace::Always || info.dos_time > members[same].dos_time) {
      replaced[same] = std::move(bytes);
      is_replaced[same] = true;
    }
  }
  archive->assign(existing, 0, size_t(prefix));
  for (size_t i = 0; i < members.size(); ++i) {
    if (is_replaced[i])
      archive->append(replaced[i]);
    else
      archive->append(existing, size_t(members[i].offset), size_t(members[i].size));
  }
  for (const std::string& bytes : added) archive->append(bytes);
  archive->push_back('\0');
  return true;
}

bool lzh_delete_members(const std::string& existing, const std::vector<std::string>& names,
                        std::string* archive) {
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  if (!lzh_read_layout(existing, &prefix, &members)) return false;
  archive->assign(existing, 0, size_t(prefix));
  for (const LzhStoredMember& m : members) {
    if (std::find(names.begin(), names.end(), m.name) == names.end())
      archive->append(existing, size_t(m.offset), size_t(m.size));
  }
  archive->push_back('\0');
  return true;
}
