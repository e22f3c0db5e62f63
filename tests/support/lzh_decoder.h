// A -lh5- decoder for the tests and the fuzz target: it reads back what the LZH writer packs.
//
// LHA.EXE never expands (lhasa does its extraction), so this stays out of
// the stand-ins: it is strict where a lenient reader would hide a fault of
// the writer (an incomplete code, a table longer than its alphabet, a match
// reaching before the start, a stream that ends early).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos_tools/shared/lzh_lh5.h"

namespace lzh_decoder {

using lzh::LiteralCountBits;
using lzh::LiteralLengthCodes;
using lzh::MaxCodeBits;

class BitReader {
 public:
  explicit BitReader(const std::string& s) : s_(s) {}
  // Bits past the end read as 0; overrun() tells when more were read than
  // the stream has, with some slack for the final byte's padding.
  uint32_t get(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t bit() {
    const uint64_t byte = position_ >> 3;
    const uint32_t b = byte < s_.size() ? (uint8_t(s_[byte]) >> (7 - (position_ & 7))) & 1 : 0;
    ++position_;
    return b;
  }
  bool overrun() const { return (position_ + 7) / 8 > s_.size(); }

 private:
  const std::string& s_;
  uint64_t position_ = 0;
};

// A canonical code read back: symbols by length, then by value.
struct Decoder {
  int single = -1;  // the only symbol, sent without bits
  uint32_t per_length[MaxCodeBits + 1] = {};
  std::vector<int> symbols;

  bool build(const uint8_t* lengths, int n) {
    symbols.clear();
    for (int len = 1; len <= MaxCodeBits; ++len)
      for (int i = 0; i < n; ++i)
        if (lengths[i] == len) symbols.push_back(i);
    for (int i = 0; i < n; ++i) per_length[lengths[i]]++;
    uint64_t kraft = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) kraft += uint64_t(per_length[len]) << (MaxCodeBits - len);
    return kraft == (uint64_t(1) << MaxCodeBits);
  }
  int decode(BitReader& in) const {
    if (single >= 0) return single;
    uint32_t code = 0, first = 0, index = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) {
      code |= in.bit();
      const uint32_t count = per_length[len];
      if (code < first + count) return symbols[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }
};

inline bool read_short_table(BitReader& in, int n_max, int count_bits, int special, Decoder* d) {
  const int n = int(in.get(count_bits));
  if (n == 0) {
    d->single = int(in.get(count_bits));
    return d->single < n_max;
  }
  if (n > n_max) return false;
  uint8_t lengths[LiteralLengthCodes] = {};
  int i = 0;
  while (i < n) {
    int len = int(in.get(3));
    if (len == 7) {
      while (in.bit() == 1) {
        if (++len > MaxCodeBits) return false;
      }
    }
    lengths[i++] = uint8_t(len);
    if (i == special) {
      const int zeros = int(in.get(2));
      if (i + zeros > n_max) return false;
      i += zeros;
    }
  }
  return d->build(lengths, n_max);
}

inline bool read_literal_table(BitReader& in, const Decoder& pre, Decoder* d) {
  const int n = int(in.get(LiteralCountBits));
  if (n == 0) {
    d->single = int(in.get(LiteralCountBits));
    return d->single < LiteralLengthCodes;
  }
  if (n > LiteralLengthCodes) return false;
  uint8_t lengths[LiteralLengthCodes] = {};
  int i = 0;
  while (i < n) {
    const int c = pre.decode(in);
    if (c < 0) return false;
    if (c > 2) {
      lengths[i++] = uint8_t(c - 2);
      continue;
    }
    const int run = c == 0 ? 1 : c == 1 ? int(in.get(4)) + 3 : int(in.get(9)) + 20;
    if (i + run > n) return false;
    i += run;
  }
  return d->build(lengths, LiteralLengthCodes);
}

}  // namespace lzh_decoder

// Expands a -lh5- stream into exactly original_size bytes. False when the
// stream is damaged or ends early.
inline bool lzh_expand_lh5(const std::string& packed, size_t original_size, std::string* data) {
  data->clear();
  data->reserve(original_size);
  lzh_decoder::BitReader in(packed);
  while (data->size() < original_size) {
    uint32_t count = in.get(16);
    if (count == 0 || in.overrun()) return false;
    lzh_decoder::Decoder pre, literal, position;
    if (!lzh_decoder::read_short_table(in, lzh::LengthCodes, lzh::LengthCountBits, lzh::LengthTableSpecial,
                                       &pre))
      return false;
    if (!lzh_decoder::read_literal_table(in, pre, &literal)) return false;
    if (!lzh_decoder::read_short_table(in, lzh::PositionCodes, lzh::PositionCountBits, -1, &position))
      return false;
    while (count-- > 0 && data->size() < original_size) {
      const int c = literal.decode(in);
      if (c < 0 || in.overrun()) return false;
      if (c < 256) {
        data->push_back(char(c));
        continue;
      }
      const int bits = position.decode(in);
      if (bits < 0) return false;
      const uint32_t offset = bits <= 1 ? uint32_t(bits) : (1u << (bits - 1)) + in.get(bits - 1);
      const size_t distance = size_t(offset) + 1;
      if (distance > data->size()) return false;
      const size_t length = size_t(c) - 256 + lzh::MinMatch;
      for (size_t k = 0; k < length && data->size() < original_size; ++k)
        data->push_back((*data)[data->size() - distance]);
    }
    if (in.overrun()) return false;
  }
  return true;
}
