// What the member headers' writer and reader share: their field values and little-endian fields.
#pragma once
#include <cstdint>
#include <string>

namespace lzh {

constexpr uint8_t OsMsDos = 'M';
constexpr uint8_t AttributeArchive = 0x20;
constexpr uint8_t ExtendedCommon = 0x00;  // header CRC
constexpr uint8_t ExtendedFileName = 0x01;
constexpr uint8_t ExtendedDirectory = 0x02;  // components ended by FFh
constexpr uint8_t ExtendedAttribute = 0x40;  // DOS attributes, 2 bytes
constexpr uint8_t DirectorySeparator = 0xFF;

// Little-endian fields of the header in s at offset at; the caller has
// checked that they lie within s.
inline uint32_t get16(const std::string& s, uint64_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

inline uint32_t get32(const std::string& s, uint64_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

// The level 0 and 1 headers' check: the low byte of the sum of their bytes
// after the first two.
uint8_t header_sum(const std::string& s, uint64_t from, uint64_t size);

}  // namespace lzh
