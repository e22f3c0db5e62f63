// Reads TeleDisk images front to back and checks every CRC and every sector's
// data; the layout is described in teledisk.h.
#include "dos_tools/shared/teledisk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Image header fields.
constexpr size_t HeaderSize = 12;
constexpr size_t HeaderCrcOffset = 10;
constexpr uint8_t CommentFollows = 0x80;   // stepping byte, offset 7
constexpr uint8_t FirstLzhufVersion = 20;  // TeleDisk 2.0
constexpr size_t CommentHeaderSize = 10;   // CRC, length, six date and time bytes
constexpr size_t TrackHeaderSize = 4;
constexpr uint32_t MostTracks = 256 * 2;
constexpr uint8_t EndOfTracks = 0xFF;  // sectors byte of the last track header
constexpr size_t SectorHeaderSize = 6;
constexpr uint8_t NoDataFlags = 0x30;   // skipped by DOS allocation, or an ID without data
constexpr uint8_t LargestSizeCode = 6;  // 128 << 6 = 8192 bytes
constexpr size_t LargestSector = 128u << LargestSizeCode;
constexpr uint8_t EncodingRaw = 0, EncodingPatterns = 1, EncodingRuns = 2;

// The advanced-compression stream: LZSS over a 4096-byte window preset to
// blanks, whose literals and match lengths share one adaptive Huffman tree,
// and whose match positions have a fixed code for their upper 6 bits.
constexpr unsigned WindowSize = 4096;
constexpr unsigned WindowMask = WindowSize - 1;
constexpr unsigned LongestMatch = 60;
constexpr unsigned Threshold = 2;                                 // a match is at least 3 bytes
constexpr unsigned SymbolCount = 256 - Threshold + LongestMatch;  // 256 literals, 58 match lengths
constexpr unsigned TableSize = SymbolCount * 2 - 1;               // nodes of the tree
constexpr unsigned Root = TableSize - 1;
constexpr uint16_t MaxFrequency = 0x8000;  // the root's count at which the tree is rebuilt

constexpr uint16_t CrcPolynomial = 0xA097;

// CRC tables for eight bytes at a time: Crc[k][b] is the CRC register after
// the byte b and k zero bytes behind it, from a register of 0. By linearity the
// CRC of eight bytes is the XOR of one entry per byte (the register folded into
// the first two), which breaks the byte-by-byte chain of the plain table.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc_tables() {
  std::array<std::array<uint16_t, 256>, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ CrcPolynomial : crc << 1);
    tables[0][i] = crc;
  }
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      tables[k][i] = uint16_t(tables[k - 1][i] << 8 ^ tables[0][tables[k - 1][i] >> 8]);
  return tables;
}
constexpr std::array<std::array<uint16_t, 256>, 8> Crc = make_crc_tables();

// The code of a match position's upper 6 bits: one value of 3 bits, three of
// 4, eight of 5, twelve of 6, twenty-four of 7 and sixteen of 8, assigned in
// order. Indexed by the next 8 bits of the stream: the value, and its length.
struct PositionCodes {
  std::array<uint8_t, 256> value{};
  std::array<uint8_t, 256> length{};
};
constexpr PositionCodes make_position_codes() {
  PositionCodes codes;
  constexpr std::array<uint8_t, 6> counts = {1, 3, 8, 12, 24, 16};
  unsigned next = 0, value = 0;
  for (unsigned i = 0; i < counts.size(); ++i) {
    const unsigned length = 3 + i;
    for (unsigned n = 0; n < counts[i]; ++n, ++value) {
      for (unsigned k = 0; k < (256u >> length); ++k, ++next) {
        codes.value[next] = uint8_t(value);
        codes.length[next] = uint8_t(length);
      }
    }
  }
  return codes;
}
constexpr PositionCodes Positions = make_position_codes();

// The image's bytes as the source gives them.
struct RawInput {
  const TeleDiskSource* source = nullptr;
  uint32_t length = 0;
  uint32_t at = 0;
  bool ended = false;
  bool failed = false;  // the source reported a read error
  uint8_t buffer[16384];
};

bool refill(RawInput& in) {
  if (in.ended) return false;
  const int32_t n = (*in.source)(in.buffer, sizeof in.buffer);
  if (n <= 0) {
    in.ended = true;
    in.failed = n < 0;
    return false;
  }
  in.length = uint32_t(n);
  in.at = 0;
  return true;
}

// The expander of the advanced-compression stream.
struct Expander {
  uint16_t freq[TableSize + 1];              // counts; [TableSize] a guard larger than any
  uint16_t son[TableSize];                   // a node's first child, or a leaf's symbol + TableSize
  uint16_t parent[TableSize + SymbolCount];  // a node's parent; [TableSize + s] the leaf of symbol s
  uint8_t window[WindowSize];
  unsigned position = 0;   // where the next byte goes in the window
  unsigned copy_from = 0;  // a match being copied out: its next window position
  unsigned copy_left = 0;  // and the bytes of it still to come
  uint32_t bits = 0;       // the stream's next bits, most significant first
  unsigned bit_count = 0;
  unsigned padding = 0;   // zero bytes put in behind the end of the input
  bool finished = false;  // the input ran out in the middle of a symbol
};

void start_tree(Expander& e) {
  for (unsigned i = 0; i < SymbolCount; ++i) {
    e.freq[i] = 1;
    e.son[i] = uint16_t(i + TableSize);
    e.parent[i + TableSize] = uint16_t(i);
  }
  for (unsigned i = 0, j = SymbolCount; j <= Root; i += 2, ++j) {
    e.freq[j] = uint16_t(e.freq[i] + e.freq[i + 1]);
    e.son[j] = uint16_t(i);
    e.parent[i] = e.parent[i + 1] = uint16_t(j);
  }
  e.freq[TableSize] = 0xFFFF;
  e.parent[Root] = 0;
}

void start_expander(Expander& e) {
  start_tree(e);
  std::memset(e.window, ' ', sizeof e.window);
  e.position = WindowSize - LongestMatch;
}

// Halves every leaf's count and builds the tree anew from the leaves, so that
// the counts stay within 16 bits and old statistics fade.
void rebuild_tree(Expander& e) {
  unsigned leaves = 0;
  for (unsigned i = 0; i < TableSize; ++i) {
    if (e.son[i] >= TableSize) {
      e.freq[leaves] = uint16_t((e.freq[i] + 1) / 2);
      e.son[leaves] = e.son[i];
      ++leaves;
    }
  }
  // Each new node joins the next two nodes and goes where its count keeps
  // the counts in order.
  for (unsigned i = 0, node = SymbolCount; node < TableSize; i += 2, ++node) {
    const uint16_t f = uint16_t(e.freq[i] + e.freq[i + 1]);
    unsigned k = node - 1;
    while (f < e.freq[k]) --k;
    ++k;
    std::memmove(&e.freq[k + 1], &e.freq[k], (node - k) * sizeof e.freq[0]);
    e.freq[k] = f;
    std::memmove(&e.son[k + 1], &e.son[k], (node - k) * sizeof e.son[0]);
    e.son[k] = uint16_t(i);
  }
  for (unsigned i = 0; i < TableSize; ++i) {
    const unsigned k = e.son[i];
    e.parent[k] = uint16_t(i);
    if (k < TableSize) e.parent[k + 1] = uint16_t(i);
  }
}

// Counts one more of the symbol, moving its nodes up past nodes with smaller
// counts so that the counts stay in order along the node numbers.
void count_symbol(Expander& e, unsigned symbol) {
  if (e.freq[Root] == MaxFrequency) rebuild_tree(e);
  unsigned c = e.parent[symbol + TableSize];
  do {
    const uint16_t k = ++e.freq[c];
    unsigned l = c + 1;
    if (k > e.freq[l]) {
      while (k > e.freq[++l]) {
      }
      --l;
      e.freq[c] = e.freq[l];
      e.freq[l] = k;
      const unsigned i = e.son[c];
      e.parent[i] = uint16_t(l);
      if (i < TableSize) e.parent[i + 1] = uint16_t(l);
      const unsigned j = e.son[l];
      e.son[l] = uint16_t(i);
      e.parent[j] = uint16_t(c);
      if (j < TableSize) e.parent[j + 1] = uint16_t(c);
      e.son[c] = uint16_t(j);
      c = l;
    }
    c = e.parent[c];
  } while (c != 0);
}

// Makes at least n (at most 24) bits ready; behind the end of the input the
// stream reads as zero bytes, and padding counts them.
void need_bits(Expander& e, RawInput& in, unsigned n) {
  while (e.bit_count < n) {
    uint32_t byte = 0;
    if (in.at < in.length || refill(in))
      byte = in.buffer[in.at++];
    else
      ++e.padding;
    e.bits |= byte << (24 - e.bit_count);
    e.bit_count += 8;
  }
}

unsigned take_bits(Expander& e, unsigned n) {
  const unsigned value = e.bits >> (32 - n);
  e.bits <<= n;
  e.bit_count -= n;
  return value;
}

// True once a symbol used a bit of the padding: the stream has ended.
bool used_padding(const Expander& e) { return e.padding * 8 > e.bit_count; }

unsigned decode_symbol(Expander& e, RawInput& in) {
  unsigned c = e.son[Root];
  while (c < TableSize) {
    if (e.bit_count == 0) need_bits(e, in, 1);
    c = e.son[c + take_bits(e, 1)];
  }
  c -= TableSize;
  count_symbol(e, c);
  return c;
}

unsigned decode_position(Expander& e, RawInput& in) {
  need_bits(e, in, 8);
  unsigned i = take_bits(e, 8);
  const unsigned upper = unsigned(Positions.value[i]) << 6;
  const unsigned more = Positions.length[i] - 2u;
  need_bits(e, in, more);
  i = (i << more) | take_bits(e, more);
  return upper | (i & 0x3F);
}

// Expands up to want bytes into out; fewer only once the stream has ended.
size_t expand(Expander& e, RawInput& in, uint8_t* out, size_t want) {
  size_t made = 0;
  while (made < want) {
    if (e.copy_left > 0) {
      const uint8_t byte = e.window[e.copy_from];
      e.copy_from = (e.copy_from + 1) & WindowMask;
      e.window[e.position] = byte;
      e.position = (e.position + 1) & WindowMask;
      out[made++] = byte;
      --e.copy_left;
      continue;
    }
    if (e.finished) break;
    const unsigned symbol = decode_symbol(e, in);
    if (used_padding(e)) {
      e.finished = true;
      break;
    }
    if (symbol < 256) {
      e.window[e.position] = uint8_t(symbol);
      e.position = (e.position + 1) & WindowMask;
      out[made++] = uint8_t(symbol);
      continue;
    }
    const unsigned back = decode_position(e, in);
    if (used_padding(e)) {
      e.finished = true;
      break;
    }
    e.copy_from = (e.position - back - 1) & WindowMask;
    e.copy_left = symbol - 255 + Threshold;
  }
  return made;
}

// The bytes after the image header: as they stand, or expanded.
struct ImageStream {
  RawInput raw;
  bool advanced = false;
  Expander expander;
  uint32_t length = 0;
  uint32_t at = 0;
  uint8_t expanded[16384];
  uint8_t block[65535];           // a sector's data block as recorded
  uint8_t sector[LargestSector];  // and expanded
};

// Reads exactly n bytes; false when the image ends first.
bool read_exact(ImageStream& s, uint8_t* out, size_t n) {
  while (n > 0) {
    if (!s.advanced) {
      if (s.raw.at == s.raw.length && !refill(s.raw)) return false;
      const size_t k = std::min<size_t>(n, s.raw.length - s.raw.at);
      std::memcpy(out, s.raw.buffer + s.raw.at, k);
      s.raw.at += uint32_t(k);
      out += k;
      n -= k;
      continue;
    }
    if (s.at == s.length) {
      s.length = uint32_t(expand(s.expander, s.raw, s.expanded, sizeof s.expanded));
      s.at = 0;
      if (s.length == 0) return false;
    }
    const size_t k = std::min<size_t>(n, s.length - s.at);
    std::memcpy(out, s.expanded + s.at, k);
    s.at += uint32_t(k);
    out += k;
    n -= k;
  }
  return true;
}

std::string count_text(uint32_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// TeleDisk's version byte holds tens and units: 21 is version 2.1.
std::string version_text(uint8_t version) {
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04Xh", value);
  return text;
}

struct Walk {
  ImageStream& s;
  TeleDiskReport& report;
  std::string track_text;  // "track 3 (cylinder 1, head 0)"
};

bool fault(Walk& w, TeleDiskVerdict verdict, const std::string& finding) {
  // A read error of the source explains any shortage better than the shortage.
  if (w.s.raw.failed) {
    w.report.verdict = TeleDiskReadError;
    w.report.finding = "the image cannot be read";
  } else {
    w.report.verdict = verdict;
    w.report.finding = finding;
  }
  return false;
}

bool read_or_cut(Walk& w, uint8_t* out, size_t n, const std::string& where) {
  return read_exact(w.s, out, n) || fault(w, TeleDiskCutShort, "the image ends inside " + where);
}

bool check_comment(Walk& w) {
  uint8_t header[CommentHeaderSize];
  if (!read_or_cut(w, header, sizeof header, "its comment block")) return false;
  const size_t length = size_t(header[2] | header[3] << 8);
  uint16_t crc = teledisk_crc(header + 2, CommentHeaderSize - 2);
  if (!read_or_cut(w, w.s.block, length, "its comment block")) return false;
  crc = teledisk_crc(w.s.block, length, crc);
  const uint16_t recorded = uint16_t(header[0] | header[1] << 8);
  if (crc != recorded)
    return fault(w, TeleDiskCommentCrc,
                 "comment block CRC is wrong (recorded " + hex4(recorded) + ", computed " + hex4(crc) + ")");
  return true;
}

// Expands a sector's data block into out; false unless the block is used up
// exactly and makes exactly size bytes.
bool expand_sector(const uint8_t* b, size_t block_size, uint8_t encoding, uint8_t* out, size_t size) {
  size_t made = 0, q = 0;
  // Appends repeat copies of the n bytes at from, when they fit.
  const auto put = [&](const uint8_t* from, size_t n, size_t repeat) {
    if (n == 0 || repeat == 0) return true;
    if (repeat > (size - made) / n) return false;
    for (size_t k = 0; k < repeat; ++k, made += n) std::memcpy(out + made, from, n);
    return true;
  };
  switch (encoding) {
    case EncodingRaw:
      return block_size == size && put(b, block_size, 1);
    case EncodingPatterns:
      for (; q + 4 <= block_size; q += 4)
        if (!put(b + q + 2, 2, size_t(b[q] | b[q + 1] << 8))) return false;
      break;
    case EncodingRuns:
      while (q + 2 <= block_size) {
        // 0, n, n literal bytes; or n, repeat, 2n bytes repeated.
        const bool literal = b[q] == 0;
        const size_t n = literal ? b[q + 1] : size_t(b[q]) * 2;
        if (q + 2 + n > block_size || !put(b + q + 2, n, literal ? 1 : b[q + 1])) return false;
        q += 2 + n;
      }
      break;
    default:
      return false;
  }
  return q == block_size && made == size;
}

std::string sector_text(const Walk& w, uint8_t number) {
  return "sector " + std::to_string(number) + " of " + w.track_text;
}

bool check_sector(Walk& w) {
  uint8_t header[SectorHeaderSize];
  if (!read_exact(w.s, header, sizeof header))
    return fault(w, TeleDiskCutShort, "the image ends inside a sector header of " + w.track_text);
  ++w.report.sectors;
  if ((header[4] & NoDataFlags) != 0) return true;
  const uint8_t code = header[3];
  if (code > LargestSizeCode)
    return fault(w, TeleDiskSectorSize, sector_text(w, header[2]) + " has size code " + std::to_string(code));
  uint8_t data_header[3];
  const bool have_header = read_exact(w.s, data_header, sizeof data_header);
  const size_t recorded = have_header ? size_t(data_header[0] | data_header[1] << 8) : 0;
  if (have_header && recorded == 0)
    return fault(w, TeleDiskSectorEncoding, sector_text(w, header[2]) + " has an empty data block");
  const size_t block_size = recorded - 1;  // the size counts the encoding byte
  if (!have_header || !read_exact(w.s, w.s.block, block_size))
    return fault(w, TeleDiskCutShort, "the image ends inside the data of " + sector_text(w, header[2]));
  const uint8_t encoding = data_header[2];
  const size_t size = 128u << code;
  if (encoding > EncodingRuns)
    return fault(w, TeleDiskSectorEncoding,
                 sector_text(w, header[2]) + " has unknown data encoding " + std::to_string(encoding));
  if (!expand_sector(w.s.block, block_size, encoding, w.s.sector, size))
    return fault(w, TeleDiskSectorEncoding,
                 sector_text(w, header[2]) + ": its data does not make " + std::to_string(size) + " bytes");
  if (uint8_t(teledisk_crc(w.s.sector, size)) != header[5])
    return fault(w, TeleDiskSectorCrc, sector_text(w, header[2]) + ": data CRC is wrong");
  return true;
}

bool check_tracks(Walk& w) {
  for (;;) {
    uint8_t header[TrackHeaderSize];
    if (!read_exact(w.s, header, 1))
      return fault(w, TeleDiskCutShort,
                   "the image ends after " + count_text(w.report.tracks, "track") + ", before its end mark");
    if (header[0] == EndOfTracks) return true;
    // Cylinders 0-255 on two heads: a longer list is no disk's (and would let
    // a small compressed image keep the checker busy for minutes).
    if (w.report.tracks == MostTracks)
      return fault(w, TeleDiskTrackCount, "more than " + std::to_string(MostTracks) + " tracks");
    if (!read_or_cut(w, header + 1, TrackHeaderSize - 1,
                     "the header of track " + std::to_string(w.report.tracks + 1)))
      return false;
    ++w.report.tracks;
    w.track_text = "track " + std::to_string(w.report.tracks) + " (cylinder " + std::to_string(header[1]) +
                   ", head " + std::to_string(header[2] & 1) + ")";
    if (uint8_t(teledisk_crc(header, 3)) != header[3])
      return fault(w, TeleDiskTrackCrc, "header CRC of " + w.track_text + " is wrong");
    for (unsigned i = 0; i < header[0]; ++i)
      if (!check_sector(w)) return false;
  }
}

bool check_image(Walk& w) {
  uint8_t header[HeaderSize];
  size_t got = 0;
  while (got < HeaderSize && (w.s.raw.at < w.s.raw.length || refill(w.s.raw)))
    header[got++] = w.s.raw.buffer[w.s.raw.at++];
  const bool normal = got >= 2 && header[0] == 'T' && header[1] == 'D';
  const bool advanced = got >= 2 && header[0] == 't' && header[1] == 'd';
  if (!normal && !advanced)
    return fault(w, TeleDiskNotAnImage, "no TeleDisk signature (TD or td) at its start");
  if (got < HeaderSize) return fault(w, TeleDiskCutShort, "the image ends inside its header");
  w.report.advanced = advanced;
  w.report.version = header[4];
  w.report.has_comment = (header[7] & CommentFollows) != 0;
  const uint16_t crc = teledisk_crc(header, HeaderCrcOffset);
  const uint16_t recorded = uint16_t(header[10] | header[11] << 8);
  if (crc != recorded)
    return fault(w, TeleDiskHeaderCrc,
                 "image header CRC is wrong (recorded " + hex4(recorded) + ", computed " + hex4(crc) + ")");
  if (header[2] != 0)
    return fault(
        w, TeleDiskNotCheckable,
        "volume " + std::to_string(header[2] + 1) + " of a multi-volume set cannot be checked on its own");
  if (advanced && header[4] < FirstLzhufVersion)
    return fault(
        w, TeleDiskNotCheckable,
        "the advanced compression of TeleDisk " + version_text(header[4]) + " images is not checked");
  w.s.advanced = advanced;
  if (advanced) start_expander(w.s.expander);
  if (w.report.has_comment && !check_comment(w)) return false;
  return check_tracks(w);
}

}  // namespace

uint16_t teledisk_crc(const uint8_t* data, size_t size, uint16_t crc) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint8_t* d = data + i;
    crc = uint16_t(Crc[7][d[0] ^ crc >> 8] ^ Crc[6][d[1] ^ (crc & 0xFF)] ^ Crc[5][d[2]] ^ Crc[4][d[3]] ^
                   Crc[3][d[4]] ^ Crc[2][d[5]] ^ Crc[1][d[6]] ^ Crc[0][d[7]]);
  }
  for (; i < size; ++i) crc = uint16_t(crc << 8 ^ Crc[0][(crc >> 8 ^ data[i]) & 0xFF]);
  return crc;
}

TeleDiskReport check_teledisk(const TeleDiskSource& source) {
  // About 120 KB of buffers and tables: on the heap.
  auto stream = std::make_unique<ImageStream>();
  stream->raw.source = &source;
  TeleDiskReport report;
  Walk walk{*stream, report, {}};
  if (check_image(walk)) {
    report.verdict = TeleDiskSound;
    report.finding = "sound TeleDisk " + version_text(report.version) + " image, " +
                     (report.advanced ? "advanced" : "normal") + " compression, " +
                     count_text(report.tracks, "track") + ", " + count_text(report.sectors, "sector");
  }
  return report;
}

void teledisk_expand(const uint8_t* compressed, size_t size, std::string* expanded) {
  const uint8_t* next = compressed;
  size_t left = size;
  const TeleDiskSource source = [&](uint8_t* buffer, uint32_t room) -> int32_t {
    const size_t n = std::min<size_t>(room, left);
    if (n == 0) return 0;
    std::memcpy(buffer, next, n);
    next += n;
    left -= n;
    return int32_t(n);
  };
  auto stream = std::make_unique<ImageStream>();
  stream->raw.source = &source;
  start_expander(stream->expander);
  expanded->clear();
  size_t n = 0;
  while ((n = expand(stream->expander, stream->raw, stream->expanded, sizeof stream->expanded)) > 0)
    expanded->append(reinterpret_cast<const char*>(stream->expanded), n);
}
