// The -lh5- match finder: hash chains over the 8 KB window, longest match first.
//
// All of it inline: the packer enters every byte and asks at most every
// byte, so a call across files would cost more than the work it does.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dos_tools/shared/lzh_lh5.h"
#include "dos_tools/shared/lzh_writer.h"

namespace lzh {

constexpr int HashBits = 15;
constexpr uint32_t HashSize = 1u << HashBits;

inline uint32_t hash_at(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - HashBits);
}

// The number of equal bytes at a and b, at most limit.
inline uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Hash chains over the window: head[h] the latest position whose next three
// bytes hash to h, chain[p % window] the one before p with the same hash.
class MatchFinder {
 public:
  MatchFinder(const uint8_t* data, size_t size, const LzhEffort& effort)
      : data_(data), size_(size), effort_(effort), head_(HashSize, -1), chain_(size_t(WindowSize), -1) {}

  // Enters position p; returns the previous position with the same hash.
  int64_t insert(int64_t p) {
    if (size_t(p) + MinMatch > size_) return -1;
    const uint32_t h = hash_at(data_ + p);
    const int64_t before = head_[h];
    chain_[size_t(p & (WindowSize - 1))] = before;
    head_[h] = p;
    return before;
  }

  // The longest match for position p longer than better_than, starting the
  // chain at candidate; 0 when none.
  uint32_t longest(int64_t p, int64_t candidate, uint32_t better_than, uint32_t* distance) {
    const uint32_t limit = uint32_t(std::min<size_t>(MaxMatch, size_ - size_t(p)));
    if (limit < MinMatch) return 0;
    uint32_t best = std::max(better_than, MinMatch - 1);
    if (best >= limit) return 0;
    uint32_t found = 0;
    uint32_t chain = effort_.max_chain;
    // A good match in hand already: a shorter search for a better one.
    if (better_than >= 32) chain >>= 2;
    const uint8_t* here = data_ + p;
    const int64_t lowest = p - WindowSize;
    while (candidate >= 0 && candidate >= lowest && chain-- > 0) {
      const uint8_t* there = data_ + candidate;
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        const uint32_t len = common_length(there, here, limit);
        if (len > best) {
          best = len;
          found = len;
          *distance = uint32_t(p - candidate);
          if (len >= effort_.nice_length || len >= limit) break;
        }
      }
      const int64_t older = chain_[size_t(candidate & (WindowSize - 1))];
      // A slot reused by a newer position ends the chain.
      if (older >= candidate) break;
      candidate = older;
    }
    return found;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  LzhEffort effort_;
  std::vector<int64_t> head_;
  std::vector<int64_t> chain_;
};

}  // namespace lzh
