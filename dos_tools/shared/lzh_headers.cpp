// A member's bytes: its level 0, 1 or 2 header as LHA 2.x for DOS writes it, then its data.
#include "dos_tools/shared/lzh_headers.h"

#include <algorithm>

#include "dos_tools/shared/lzh_writer.h"
#include "platform/host_files.h"

using lzh::AttributeArchive;
using lzh::DirectorySeparator;
using lzh::ExtendedAttribute;
using lzh::ExtendedCommon;
using lzh::ExtendedDirectory;
using lzh::ExtendedFileName;
using lzh::header_sum;
using lzh::OsMsDos;

namespace lzh {

uint8_t header_sum(const std::string& s, uint64_t from, uint64_t size) {
  uint32_t sum = 0;
  for (uint64_t i = 0; i < size; ++i) sum += uint8_t(s[from + i]);
  return uint8_t(sum);
}

}  // namespace lzh

namespace {

void put16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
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
