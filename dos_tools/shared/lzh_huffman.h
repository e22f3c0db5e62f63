// Huffman codes for the -lh5- tables: lengths (at most 16 bits) from counts, and canonical codes.
#pragma once
#include <cstdint>

namespace lzh {

// Huffman code lengths of at most 16 bits for the counts. Symbols not used
// get 0; a single used symbol gets 0 too (the tables send it as the only
// code, of no bits). Lengths past 16 are folded back while keeping the code
// complete, as the decoders insist on a complete code.
void code_lengths(const uint32_t* counts, int n, uint8_t* lengths);

// Canonical codes: shorter codes first, and within one length by symbol.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace lzh
