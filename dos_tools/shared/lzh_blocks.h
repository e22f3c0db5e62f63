// The -lh5- block coder: a block of codes sent as its three tables, then the codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lzh {

// Codes per block: the block size field is 16 bits; a block of this many
// keeps the tables' cost small while they still follow the data.
constexpr size_t BlockCodes = 16384;

// Bits into bytes, the first bit sent the high bit of its byte, as -lh5- reads them.
class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}
  void put(uint32_t value, int bits) {
    if (bits == 0) return;
    buffer_ = (buffer_ << bits) | (value & ((uint64_t(1) << bits) - 1));
    count_ += bits;
    while (count_ >= 8) {
      count_ -= 8;
      out_->push_back(char(uint8_t(buffer_ >> count_)));
    }
    buffer_ &= (uint64_t(1) << count_) - 1;
  }
  void flush() {
    if (count_ > 0) out_->push_back(char(uint8_t(buffer_ << (8 - count_))));
    count_ = 0;
    buffer_ = 0;
  }

 private:
  std::string* out_;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

struct Code {
  uint32_t literal_length;  // 0-255 a byte, 256 + length - 3 a match
  uint32_t offset;          // distance - 1, for a match
};

// One block: its code count, the code-length pre-table, the literal/length
// table, the position table, then the codes themselves.
void send_block(BitWriter& out, const std::vector<Code>& codes);

}  // namespace lzh
