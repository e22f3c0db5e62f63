// The LZH writer behind LHA.EXE's add and delete: members packed with -lh5-
// (LZSS over an 8 KB window, each block coded with static Huffman tables) or
// stored with -lh0- when packing would not make them smaller, under level 0,
// 1 or 2 headers as LHA 2.x for DOS writes them, with their CRC-16, DOS
// attributes and time stamps. It also reads the member layout of an existing
// archive (levels 0 to 2, behind a self-extracting program too), so that
// members can be kept, replaced or left out byte for byte.
//
// Format: the LHA archive format as documented for LHA 2.x and LHa for UNIX
// (header levels 0-2, extended headers 00h, 01h, 02h and 40h; the -lh5-
// block layout: 16-bit code count, then the code-length table coded with
// its own pre-table, the literal/length table, the position table).
//
// This header is the writer's whole interface; its pieces live beside it by
// job: lzh_crc, lzh_huffman, lzh_blocks, lzh_matcher and lzh_lh5 (the
// packer), lzh_headers (a member's bytes), lzh_archive (the layout reader),
// lzh_files (host files), lzh_writer.cpp (add and delete).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-16 as LHA uses it (polynomial 8005h, bit-reversed, starting at 0);
// crc continues an earlier run.
uint16_t lzh_crc16(const uint8_t* data, size_t size, uint16_t crc = 0);

// How hard the match finder looks: the longest hash chain it follows, and
// the match length at which it stops looking (and takes the match at once).
struct LzhEffort {
  uint32_t max_chain = 256;
  uint32_t nice_length = 256;
};

// The -lh5- stream of data. Never fails; the stream may be longer than the
// data (the writer then stores the member). Its decoder, which only the
// tests need, is tests/support/lzh_decoder.h.
std::string lzh_compress_lh5(const uint8_t* data, size_t size, const LzhEffort& effort = LzhEffort());

// What a member's header says about its file.
struct LzhFileInfo {
  std::string name;           // stored path, "/" between directories ("SUB/FILE.TXT")
  uint32_t dos_time = 0;      // DOS date in the high word, time in the low word (local time)
  int64_t unix_time = 0;      // seconds since 1970, UTC (the level-2 header's stamp)
  uint8_t attributes = 0x20;  // DOS attributes: 01h read-only, 02h hidden, 04h system, 20h archive
};

// Header levels the writer makes; LHA 2.x for DOS writes level 1 unless told
// otherwise.
constexpr int LzhDefaultLevel = 1;

// One member, header and data, packed with -lh5- or stored with -lh0-.
// False when the header cannot hold it: a member of 4 GB or more, a name
// too long for the level (levels 0 and 1 keep the header within 255 bytes),
// a level other than 0, 1 or 2.
bool lzh_member_bytes(const LzhFileInfo& info, const uint8_t* data, size_t size, int level,
                      std::string* out /* OUT, appended to */, const LzhEffort& effort = LzhEffort());

// A member found in an archive.
struct LzhStoredMember {
  std::string name;       // path as stored, "/" between directories
  std::string method;     // "-lh5-", "-lh0-", ...
  uint32_t dos_time = 0;  // DOS date and time (level 2: from its UTC stamp, in local time)
  int level = 0;
  uint64_t offset = 0;  // where its header starts
  uint64_t size = 0;    // header and data
};

// The members of an archive, in order. *prefix_size is what lies before the
// first header (a self-extracting program), 0 for a plain archive. False
// when the bytes are not an LZH archive the writer can rewrite: no header,
// a damaged or cut header, a level-3 header, data running past the end.
// An empty file is an archive without members.
bool lzh_read_layout(const std::string& archive, uint64_t* prefix_size /* OUT */,
                     std::vector<LzhStoredMember>* members /* OUT */);

// The DOS date and time (local time, 1980 to 2107, seconds rounded down to
// even ones) of a moment.
uint32_t lzh_dos_time(int64_t unix_time);

// Reads a host file for adding: its bytes and the header information
// (stored name given, time stamp, DOS attributes). False when it cannot be
// read.
bool lzh_read_file(const std::string& host_path, const std::string& stored_name, LzhFileInfo* info /* OUT */,
                   std::string* data /* OUT */);

// Writes bytes to a new host file (replacing one of that name). False, with
// nothing left behind, when it cannot be written whole (a full disk).
bool lzh_write_file(const std::string& host_path, const std::string& bytes);

// A file to add: where it is on the host, and the name to store.
struct LzhAddition {
  std::string host_path;
  std::string stored_name;  // "/" between directories
};

enum class LzhReplace {
  Always,     // LHA a: a member of the same name is replaced
  WhenNewer,  // LHA u: only by a file with a later time stamp
};

// The archive with the files added: the existing members kept in their
// order (one of the same name, without regard to case, replaced where it
// stood), new ones after them, then the end mark; what lay before the first
// member (a self-extracting program) stays in front. existing: the old
// archive's bytes, empty for a new archive. False when the old archive
// cannot be read (*failed empty) or a file cannot be read or stored
// (*failed its stored name).
bool lzh_add_members(const std::string& existing, const std::vector<LzhAddition>& additions, int level,
                     LzhReplace replace, std::string* archive /* OUT */, std::string* failed /* OUT */,
                     const LzhEffort& effort = LzhEffort());

// The archive without the members whose stored names are listed (exactly as
// lzh_read_layout gives them); the other bytes as they were. False when it
// cannot be read.
bool lzh_delete_members(const std::string& existing, const std::vector<std::string>& names,
                        std::string* archive /* OUT */);
