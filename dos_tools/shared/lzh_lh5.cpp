// Packs bytes as a -lh5- stream: LZSS with lazy matching, coded in blocks of static Huffman tables.
#include "dos_tools/shared/lzh_lh5.h"

#include <vector>

#include "dos_tools/shared/lzh_blocks.h"
#include "dos_tools/shared/lzh_matcher.h"
#include "dos_tools/shared/lzh_writer.h"

using lzh::BitWriter;
using lzh::BlockCodes;
using lzh::Code;
using lzh::MatchFinder;
using lzh::MinMatch;
using lzh::send_block;

std::string lzh_compress_lh5(const uint8_t* data, size_t size, const LzhEffort& effort) {
  std::string out;
  out.reserve(size / 2 + 64);
  BitWriter bits(&out);
  std::vector<Code> block;
  block.reserve(BlockCodes);
  auto emit = [&](Code c) {
    block.push_back(c);
    if (block.size() == BlockCodes) {
      send_block(bits, block);
      block.clear();
    }
  };
  MatchFinder finder(data, size, effort);
  // Lazy matching: a match found at p is held back for one step, and taken
  // only when the match at p + 1 is no longer.
  const int64_t end = int64_t(size);
  int64_t p = 0;
  uint32_t held_length = 0, held_distance = 0;
  bool held_literal = false;
  while (p < end) {
    const int64_t candidate = finder.insert(p);
    uint32_t length = 0, distance = 0;
    if (candidate >= 0 && held_length < effort.nice_length)
      length = finder.longest(p, candidate, held_length, &distance);
    if (held_length >= MinMatch && length <= held_length) {
      emit(Code{256 + held_length - MinMatch, held_distance - 1});
      const int64_t after = p - 1 + int64_t(held_length);
      for (int64_t q = p + 1; q < after; ++q) finder.insert(q);
      p = after;
      held_length = 0;
      held_literal = false;
      continue;
    }
    if (held_literal) emit(Code{data[p - 1], 0});
    held_literal = true;
    held_length = length;
    held_distance = distance;
    ++p;
  }
  if (held_literal) emit(Code{data[p - 1], 0});
  if (!block.empty()) send_block(bits, block);
  bits.flush();
  return out;
}
