// The stored names of a ZIP archive, read from its central directory by the
// stand-ins themselves, so that an extraction needs no separate listing run
// of unzip. The archive is outside input: the reader settles only archives
// whose names unzip would list byte for byte as they are stored, and leaves
// every other one (ZIP64, spanned, a program in front, names outside
// printable ASCII, Unicode path fields, anything inconsistent) to unzip's own
// listing. Where it settles an archive, it reads the same directory that
// unzip reads: the last end record, whose comment ends the file, and exactly
// the headers that end where that record begins.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Where the central directory lies, from the archive's last 22 + 65535 bytes
// (tail) or fewer when the archive is shorter; file_size is the whole
// archive's size.
struct ZipEndRecord {
  uint64_t directory_offset = 0;
  uint64_t directory_size = 0;
  uint32_t entries = 0;
};
// The most of the archive the end record can lie in, and the largest central
// directory read (larger ones are left to unzip).
constexpr size_t ZipTailBytes = 22 + 65535;
constexpr uint64_t ZipMaxDirectoryBytes = uint64_t(16) << 20;
bool zip_find_end_record(const std::string& tail, uint64_t file_size, ZipEndRecord* end /* OUT */);

// The names of the central directory's headers (directory holds its
// directory_size bytes), in stored order; false when the reader does not
// settle them.
bool zip_directory_names(const std::string& directory, const ZipEndRecord& end,
                         std::vector<std::string>* names /* OUT */);

// Both steps over a whole archive held in memory (tests, fuzzing).
bool zip_image_names(const std::string& image, std::vector<std::string>* names /* OUT */);
