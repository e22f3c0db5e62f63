// Sends a block of -lh5- codes: its Huffman tables in their packed forms, then the codes.
#include "dos_tools/shared/lzh_blocks.h"

#include "dos_tools/shared/lzh_huffman.h"
#include "dos_tools/shared/lzh_lh5.h"

namespace lzh {

namespace {

int bit_length(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

// One table as the position and pre-tables are sent: the count of lengths,
// then each length in 3 bits (7 and up: 111, one 1 bit per step past 7, a 0).
// After the special-th length two bits tell how many zero lengths follow.
void send_short_table(BitWriter& out, const uint8_t* lengths, int n, int count_bits, int special) {
  while (n > 0 && lengths[n - 1] == 0) --n;
  out.put(uint32_t(n), count_bits);
  int i = 0;
  while (i < n) {
    const int len = lengths[i++];
    if (len <= 6) {
      out.put(uint32_t(len), 3);
    } else {
      out.put(7, 3);
      out.put((1u << (len - 6)) - 2, len - 6);
    }
    if (i == special) {
      int zeros = 0;
      while (zeros < 3 && i + zeros < n && lengths[i + zeros] == 0) ++zeros;
      out.put(uint32_t(zeros), 2);
      i += zeros;
    }
  }
}

// Walks the literal/length code lengths as they are sent: each length as
// pre-table code length + 2, runs of zero lengths as code 0 (one), code 1
// and 4 bits (3 to 18) or code 2 and 9 bits (20 and more).
template <typename Emit>
void walk_literal_lengths(const uint8_t* lengths, Emit emit) {
  int n = LiteralLengthCodes;
  while (n > 0 && lengths[n - 1] == 0) --n;
  int i = 0;
  while (i < n) {
    const int len = lengths[i++];
    if (len != 0) {
      emit(len + 2, 0, 0);
      continue;
    }
    int run = 1;
    while (i < n && lengths[i] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (int k = 0; k < run; ++k) emit(0, 0, 0);
    } else if (run <= 18) {
      emit(1, uint32_t(run - 3), 4);
    } else if (run == 19) {
      emit(0, 0, 0);
      emit(1, 15, 4);
    } else {
      emit(2, uint32_t(run - 20), 9);
    }
  }
}

}  // namespace

void send_block(BitWriter& out, const std::vector<Code>& codes) {
  uint32_t literal_counts[LiteralLengthCodes] = {};
  uint32_t position_counts[PositionCodes] = {};
  for (const Code& c : codes) {
    literal_counts[c.literal_length]++;
    if (c.literal_length >= 256) position_counts[bit_length(c.offset)]++;
  }
  uint8_t literal_lengths[LiteralLengthCodes], position_lengths[PositionCodes];
  code_lengths(literal_counts, LiteralLengthCodes, literal_lengths);
  code_lengths(position_counts, PositionCodes, position_lengths);
  uint16_t literal_codes[LiteralLengthCodes] = {}, position_codes[PositionCodes] = {};
  canonical_codes(literal_lengths, LiteralLengthCodes, literal_codes);
  canonical_codes(position_lengths, PositionCodes, position_codes);

  out.put(uint32_t(codes.size()), 16);
  int literal_used = 0, literal_only = 0;
  for (int i = 0; i < LiteralLengthCodes; ++i)
    if (literal_counts[i] > 0) ++literal_used, literal_only = i;
  if (literal_used > 1) {
    uint32_t length_counts[LengthCodes] = {};
    walk_literal_lengths(literal_lengths, [&](int code, uint32_t, int) { length_counts[code]++; });
    uint8_t length_lengths[LengthCodes];
    uint16_t length_codes[LengthCodes] = {};
    code_lengths(length_counts, LengthCodes, length_lengths);
    canonical_codes(length_lengths, LengthCodes, length_codes);
    int length_used = 0, length_only = 0;
    for (int i = 0; i < LengthCodes; ++i)
      if (length_counts[i] > 0) ++length_used, length_only = i;
    if (length_used > 1) {
      send_short_table(out, length_lengths, LengthCodes, LengthCountBits, LengthTableSpecial);
    } else {
      out.put(0, LengthCountBits);
      out.put(uint32_t(length_only), LengthCountBits);
    }
    int n = LiteralLengthCodes;
    while (n > 0 && literal_lengths[n - 1] == 0) --n;
    out.put(uint32_t(n), LiteralCountBits);
    walk_literal_lengths(literal_lengths, [&](int code, uint32_t extra, int extra_bits) {
      out.put(length_codes[code], length_lengths[code]);
      out.put(extra, extra_bits);
    });
  } else {
    out.put(0, LengthCountBits);
    out.put(0, LengthCountBits);
    out.put(0, LiteralCountBits);
    out.put(uint32_t(literal_only), LiteralCountBits);
  }
  int position_used = 0, position_only = 0;
  for (int i = 0; i < PositionCodes; ++i)
    if (position_counts[i] > 0) ++position_used, position_only = i;
  if (position_used > 1) {
    send_short_table(out, position_lengths, PositionCodes, PositionCountBits, -1);
  } else {
    out.put(0, PositionCountBits);
    out.put(uint32_t(position_only), PositionCountBits);
  }
  for (const Code& c : codes) {
    out.put(literal_codes[c.literal_length], literal_lengths[c.literal_length]);
    if (c.literal_length < 256) continue;
    const int bits = bit_length(c.offset);
    out.put(position_codes[bits], position_lengths[bits]);
    if (bits > 1) out.put(c.offset, bits - 1);
  }
}

}  // namespace lzh
