// DOS's file-name parser (function 29h) on arbitrary text, as the swap
// executor gives it the words of a child's command tail (archive and upload
// paths among them): the position only ever moves forward and stays inside
// the text, the FCB's 12 bytes are all it writes, the name and extension are
// printable and blank-padded, and the result is 00h, 01h or FFh.
//
// Input: byte 0 the parse options (bits 0-3), the rest the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/devices.h"
#include "platform/dos_fcb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    started = true;
    setenv("SGT_DRIVES", "C=/tmp", 1);
    dos_files_start();
  }
  if (size < 1) return 0;
  const uint8_t options = data[0] & 0x0F;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t position = 0;
  while (position <= text.size()) {
    uint8_t fcb[32];
    std::memset(fcb, 0xA5, sizeof fcb);
    const size_t before = position;
    const uint8_t result = dos_parse_filename(text, &position, options, fcb);
    if (result != 0 && result != 1 && result != 0xFF) std::abort();
    if (position < before || position > text.size()) std::abort();
    for (size_t i = 12; i < sizeof fcb; ++i)
      if (fcb[i] != 0xA5) std::abort();
    for (size_t i = 1; i < 12; ++i)
      if (fcb[i] != 0xA5 && (fcb[i] < 0x21 || fcb[i] == '.') && fcb[i] != ' ') std::abort();
    if (position == before) ++position;  // nothing taken: go on after this character
  }
  return 0;
}
