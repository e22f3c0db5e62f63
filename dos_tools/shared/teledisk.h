// TeleDisk disk images (.TD0): the reader behind TDCHECK.EXE. It walks an
// image from its header to the end of its track list and checks everything
// the format lets it check:
//
//   image header    12 bytes: "TD" (normal) or "td" (advanced compression),
//                   volume sequence, check sequence, version, data rate, drive
//                   type, stepping (bit 7: a comment block follows), DOS
//                   allocation flag, sides, CRC of the first 10 bytes
//   comment block   CRC, data length, date and time (8 bytes), the text;
//                   the CRC covers the 8 bytes after it and the text
//   track header    sectors, cylinder, head, low byte of the CRC of those 3;
//                   255 sectors ends the list, which no disk makes longer
//                   than 512 tracks (cylinders 0-255 on two heads)
//   sector header   cylinder, head, number, size code (128 << code bytes),
//                   flags, low byte of the CRC of the expanded sector data;
//                   flags 10h or 20h: no data follows
//   sector data     block size (the encoding byte and the bytes after it),
//                   encoding 0 raw, 1 repeated 2-byte patterns, 2 runs and
//                   literals; it must expand to exactly the sector's size
//
// With advanced compression everything after the image header is one
// LZSS stream with adaptive Huffman codes (TeleDisk 2.x, in the manner of
// Okumura's LZHUF: a 4096-byte window preset to blanks, matches of 3 to 60
// bytes). TeleDisk 1.x compressed its advanced images another way; those
// cannot be checked and count as faults, as does a later volume of a
// multi-volume set, which continues a stream that starts in the first.
//
// All CRCs are CRC-16 with the polynomial A097h and a preset of 0. The image
// is read front to back through fixed buffers: memory does not grow with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Where the image's bytes come from: fills up to size bytes of buffer and
// returns how many it filled, 0 at the end of the image, -1 on a read error.
using TeleDiskSource = std::function<int32_t(uint8_t* buffer, uint32_t size)>;

// What check_teledisk found. Every value but TeleDiskSound is a fault.
enum TeleDiskVerdict : uint8_t {
  TeleDiskSound = 0,
  TeleDiskReadError,       // the source failed
  TeleDiskNotAnImage,      // no "TD" or "td" at the start
  TeleDiskHeaderCrc,       // image header CRC
  TeleDiskNotCheckable,    // TeleDisk 1.x advanced compression, or a later volume
  TeleDiskCommentCrc,      // comment block CRC
  TeleDiskTrackCrc,        // a track header's CRC
  TeleDiskTrackCount,      // more tracks than cylinders 0-255 on two heads make
  TeleDiskSectorSize,      // a sector size code beyond 8192 bytes
  TeleDiskSectorEncoding,  // an unknown encoding, or data that does not make the sector
  TeleDiskSectorCrc,       // a sector's data CRC
  TeleDiskCutShort,        // the image ends before its track list does
};

struct TeleDiskReport {
  TeleDiskVerdict verdict = TeleDiskSound;
  std::string finding;    // one line, what was found (the fault, or what a sound image holds)
  bool advanced = false;  // "td": advanced compression
  uint8_t version = 0;    // TeleDisk's version, tens and units (21 = 2.1)
  bool has_comment = false;
  uint32_t tracks = 0;   // track headers read
  uint32_t sectors = 0;  // sector headers read
};

// Walks the whole image and reports the first fault, or that it is sound.
TeleDiskReport check_teledisk(const TeleDiskSource& source);

// CRC-16, polynomial A097h, continued from crc (0 to start).
uint16_t teledisk_crc(const uint8_t* data, size_t size, uint16_t crc = 0);

// The advanced-compression stream on its own (for tests and the fuzzer): all
// that the compressed bytes expand to. Every stream ends in the middle of a
// symbol (the last byte's spare bits); what the bits before it make is the
// expansion.
void teledisk_expand(const uint8_t* compressed, size_t size, std::string* expanded /* OUT */);
