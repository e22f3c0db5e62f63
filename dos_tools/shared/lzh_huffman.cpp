// Builds length-limited Huffman codes (at most 16 bits, complete) and numbers them canonically.
#include "dos_tools/shared/lzh_huffman.h"

#include <algorithm>
#include <vector>

#include "dos_tools/shared/lzh_lh5.h"

namespace lzh {

void code_lengths(const uint32_t* counts, int n, uint8_t* lengths) {
  std::vector<int> used;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (counts[i] > 0) used.push_back(i);
  }
  const size_t m = used.size();
  if (m < 2) return;
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] < counts[b]; });
  // Two queues: the sorted leaves and the inner nodes in the order made,
  // whose weights never decrease.
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<size_t> parent(2 * m - 1, 0);
  for (size_t i = 0; i < m; ++i) weight[i] = counts[used[i]];
  size_t leaf = 0, inner = m;
  auto smallest = [&](size_t made) {
    if (leaf < m && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (size_t made = m; made < 2 * m - 1; ++made) {
    const size_t a = smallest(made);
    const size_t b = smallest(made);
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
  }
  std::vector<int> depth(2 * m - 1, 0);
  uint32_t per_length[MaxCodeBits + 1] = {};
  for (size_t k = 2 * m - 1; k-- > 0;) {
    if (k != 2 * m - 2) depth[k] = depth[parent[k]] + 1;
    if (k < m) per_length[std::min(depth[k], MaxCodeBits)]++;
  }
  // Each step takes one 16-bit code away and splits a shorter leaf into two,
  // which lowers the Kraft sum by one unit of 2^-16 and keeps the count.
  uint64_t kraft = 0;
  for (int len = 1; len <= MaxCodeBits; ++len) kraft += uint64_t(per_length[len]) << (MaxCodeBits - len);
  while (kraft > (uint64_t(1) << MaxCodeBits)) {
    per_length[MaxCodeBits]--;
    for (int len = MaxCodeBits - 1; len > 0; --len) {
      if (per_length[len] > 0) {
        per_length[len]--;
        per_length[len + 1] += 2;
        break;
      }
    }
    kraft--;
  }
  // The rarest symbols get the longest codes.
  size_t next = 0;
  for (int len = MaxCodeBits; len > 0; --len)
    for (uint32_t k = 0; k < per_length[len]; ++k) lengths[used[next++]] = uint8_t(len);
}

void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint32_t per_length[MaxCodeBits + 2] = {};
  for (int i = 0; i < n; ++i) per_length[lengths[i]]++;
  per_length[0] = 0;
  uint32_t next[MaxCodeBits + 2] = {};
  for (int len = 1; len <= MaxCodeBits; ++len) next[len + 1] = (next[len] + per_length[len]) << 1;
  for (int i = 0; i < n; ++i)
    if (lengths[i] > 0) codes[i] = uint16_t(next[lengths[i]]++);
}

}  // namespace lzh
