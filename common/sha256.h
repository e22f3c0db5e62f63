// SHA-256 (FIPS 180-4), for content hashes of swept files and of their
// unpacked members: a hash that two different files do not share by chance.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Sha256 {
 public:
  Sha256();
  void add(const void* data, size_t size);
  void add(std::string_view text) { add(text.data(), text.size()); }
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string hex();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes added
};

// The digest of one text.
std::string sha256_hex(std::string_view text);
