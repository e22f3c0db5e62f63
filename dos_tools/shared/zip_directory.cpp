// The stored names of a ZIP archive from its central directory.
#include "dos_tools/shared/zip_directory.h"

namespace {

constexpr size_t EndRecordBytes = 22;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t HeaderBytes = 46;

uint32_t le16(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }

bool signature_at(const std::string& s, size_t at, char third, char fourth) {
  return at + 4 <= s.size() && s[at] == 'P' && s[at + 1] == 'K' && s[at + 2] == third && s[at + 3] == fourth;
}

// A name unzip lists exactly as it is stored: printable ASCII (no charset
// conversion applies to it, and no control character is shown escaped).
bool plain_name(const std::string& s, size_t at, size_t size) {
  if (size == 0) return false;
  for (size_t i = at; i < at + size; ++i)
    if (uint8_t(s[i]) < 0x20 || uint8_t(s[i]) > 0x7e) return false;
  return true;
}

// The extra fields of one header, well formed, none of them a Unicode path
// (which unzip lists in place of the stored name).
bool plain_extra(const std::string& s, size_t at, size_t size) {
  constexpr uint32_t UnicodePath = 0x7075;
  const size_t end = at + size;
  while (at < end) {
    if (end - at < 4) return false;
    const uint32_t id = le16(s, at), length = le16(s, at + 2);
    if (id == UnicodePath || length > end - at - 4) return false;
    at += 4 + length;
  }
  return true;
}

}  // namespace

bool zip_find_end_record(const std::string& tail, uint64_t file_size, ZipEndRecord* end) {
  if (tail.size() < EndRecordBytes || tail.size() > file_size) return false;
  // unzip takes the record whose signature lies nearest the end; it is only
  // settled here when its comment ends exactly where the file does.
  size_t at = tail.size() - EndRecordBytes;
  for (;; --at) {
    if (signature_at(tail, at, 5, 6)) break;
    if (at == 0) return false;
  }
  if (at + EndRecordBytes + le16(tail, at + 20) != tail.size()) return false;
  if (at >= Zip64LocatorBytes && signature_at(tail, at - Zip64LocatorBytes, 6, 7)) return false;
  const uint32_t disk = le16(tail, at + 4), directory_disk = le16(tail, at + 6);
  const uint32_t on_disk = le16(tail, at + 8), total = le16(tail, at + 10);
  const uint32_t size = le32(tail, at + 12), offset = le32(tail, at + 16);
  if (disk != 0 || directory_disk != 0 || on_disk != total || total == 0 || total == 0xffff) return false;
  if (size == 0xffffffffu || offset == 0xffffffffu) return false;
  // The directory ends where the end record begins: no program in front of
  // the archive (whose offsets unzip would adjust by its own reckoning).
  const uint64_t record_offset = file_size - tail.size() + at;
  if (uint64_t(offset) + size != record_offset || size > ZipMaxDirectoryBytes) return false;
  if (uint64_t(total) * HeaderBytes > size) return false;
  end->directory_offset = offset;
  end->directory_size = size;
  end->entries = total;
  return true;
}

bool zip_directory_names(const std::string& directory, const ZipEndRecord& end,
                         std::vector<std::string>* names) {
  if (directory.size() != end.directory_size) return false;
  std::vector<std::string> found;
  size_t at = 0;
  for (uint32_t i = 0; i < end.entries; ++i) {
    if (directory.size() - at < HeaderBytes || !signature_at(directory, at, 1, 2)) return false;
    const size_t name = le16(directory, at + 28), extra = le16(directory, at + 30),
                 comment = le16(directory, at + 32);
    if (le32(directory, at + 20) == 0xffffffffu || le32(directory, at + 24) == 0xffffffffu ||
        le32(directory, at + 42) == 0xffffffffu || le16(directory, at + 34) == 0xffff)
      return false;  // ZIP64 values
    const size_t start = at + HeaderBytes;
    if (directory.size() - start < name + extra + comment) return false;
    if (!plain_name(directory, start, name) || !plain_extra(directory, start + name, extra)) return false;
    found.push_back(directory.substr(start, name));
    at = start + name + extra + comment;
  }
  // unzip reads headers for as long as their signature follows: the stated
  // count is settled only when the last of them ends the directory.
  if (at != directory.size()) return false;
  *names = std::move(found);
  return true;
}

bool zip_image_names(const std::string& image, std::vector<std::string>* names) {
  const size_t tail_size = image.size() < ZipTailBytes ? image.size() : ZipTailBytes;
  ZipEndRecord end;
  if (!zip_find_end_record(image.substr(image.size() - tail_size), image.size(), &end)) return false;
  return zip_directory_names(image.substr(size_t(end.directory_offset), size_t(end.directory_size)), end,
                             names);
}
