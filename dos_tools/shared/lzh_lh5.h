// The -lh5- stream's layout: its window, its code alphabets and the fields that open each block.
//
// One list for the block coder and for the decoder the tests check it with,
// so that the two cannot drift apart on a width or an alphabet.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lzh {

// -lh5-: an 8 KB window, matches of 3 to 256 bytes.
constexpr int DictionaryBits = 13;
constexpr int64_t WindowSize = int64_t(1) << DictionaryBits;
constexpr uint32_t MinMatch = 3;
constexpr uint32_t MaxMatch = 256;
// Literal/length codes: 0-255 a byte, 256 + (length - 3) a match.
constexpr int LiteralLengthCodes = 256 + int(MaxMatch - MinMatch) + 1;  // 510
// Position codes: 0 for offset 0, else the bit length of the offset.
constexpr int PositionCodes = DictionaryBits + 1;  // 14
// Code-length codes: 0-2 runs of zero lengths, 3-18 the lengths 1-16.
constexpr int LengthCodes = 16 + 3;  // 19
// Widths of the count fields that open each table.
constexpr int LengthCountBits = 5;
constexpr int LiteralCountBits = 9;
constexpr int PositionCountBits = 4;
constexpr int MaxCodeBits = 16;
// The length table sends two bits of zero run after its third length.
constexpr int LengthTableSpecial = 3;

}  // namespace lzh
