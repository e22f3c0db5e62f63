// CRC-16 as LHA uses it, for the members' data and for the headers' own check.
#include <array>

#include "dos_tools/shared/lzh_writer.h"

namespace {

// Polynomial 8005h taken bit-reversed (A001h): LHA runs the CRC from the low
// bit up, one table step per byte.
std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
    table[i] = c;
  }
  return table;
}

}  // namespace

uint16_t lzh_crc16(const uint8_t* data, size_t size, uint16_t crc) {
  static const std::array<uint16_t, 256> table = make_crc_table();
  for (size_t i = 0; i < size; ++i) crc = uint16_t((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  return crc;
}
