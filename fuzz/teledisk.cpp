// TeleDisk images of arbitrary bytes: the reader behind TDCHECK.EXE never
// crashes, always names what it found, gives the same verdict however the
// source cuts the image into reads, and for an advanced-compression image
// gives the verdict its stream expanded whole and walked as a normal image
// gets (the expander decoding on demand against the expander run to its end).
//
// Input: byte 0 bits 0-6 the largest read the source gives (1-127 bytes, 0:
// 16 KB); bit 7 set: the image header's CRC is made right first, so that the
// fuzzer reaches the rest of the image. Then the image.
#include "dos_tools/shared/teledisk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TeleDiskReport check(const std::string& image, size_t step) {
  size_t at = 0;
  const TeleDiskSource source = [&](uint8_t* buffer, uint32_t size) -> int32_t {
    const size_t n = std::min({size_t(size), step, image.size() - at});
    std::memcpy(buffer, image.data() + at, n);
    at += n;
    return int32_t(n);
  };
  return check_teledisk(source);
}

void fix_header_crc(std::string& image) {
  if (image.size() < 12) return;
  const uint16_t crc = teledisk_crc(reinterpret_cast<const uint8_t*>(image.data()), 10);
  image[10] = char(crc & 0xFF);
  image[11] = char(crc >> 8);
}

bool same(const TeleDiskReport& a, const TeleDiskReport& b) {
  return a.verdict == b.verdict && a.finding == b.finding && a.tracks == b.tracks && a.sectors == b.sectors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = (data[0] & 0x7F) == 0 ? 16384 : data[0] & 0x7F;
  std::string image(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) fix_header_crc(image);

  const TeleDiskReport whole = check(image, 16384);
  if (whole.finding.empty() || whole.finding.find('\n') != std::string::npos) std::abort();
  if (!same(check(image, step), whole)) std::abort();

  const bool walked_stream = image.size() >= 12 && image.compare(0, 2, "td") == 0 && image[2] == 0 &&
                             uint8_t(image[4]) >= 20 && whole.verdict != TeleDiskHeaderCrc;
  if (walked_stream) {
    std::string expanded;
    teledisk_expand(reinterpret_cast<const uint8_t*>(image.data()) + 12, image.size() - 12, &expanded);
    std::string normal = "TD" + image.substr(2, 10) + expanded;
    fix_header_crc(normal);
    TeleDiskReport as_normal = check(normal, 16384);
    if (as_normal.verdict != whole.verdict || as_normal.tracks != whole.tracks ||
        as_normal.sectors != whole.sectors)
      std::abort();
  }
  return 0;
}
