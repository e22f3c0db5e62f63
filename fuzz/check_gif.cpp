// Pictures of arbitrary bytes: check_gif never crashes, gives one of its four
// results, sets the resolution text exactly when the header behind a right
// signature was read, and agrees with a walk over the bytes in memory, the
// block rules applied by offset as the format describes them.
//
// Input: byte 0 picks the minimum resolution (0: none, else a width and
// height of byte 0 x 16 with 16 colours); the rest is the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/temp_drive.h"
#include "platform/machine.h"
#include "tester/pipeline/gif_check.h"

namespace {

std::filesystem::path drive_c;

void start_machine() {
  drive_c = make_temp_drive_c("sgt-fuzz-gif");
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz_check_gif";
  static char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

// The walk by offsets over the whole file in memory: the reference the
// streaming reader must agree with.
int walk_in_memory(const uint8_t* p, size_t size, int64_t minimum) {
  if (size < 6 || std::string(reinterpret_cast<const char*>(p), 4) != "GIF8" || size < 12) return GifDamaged;
  const int colours = 2 << (p[10] & 7);
  if (int64_t(p[6] | p[7] << 8) * (p[8] | p[9] << 8) + colours < minimum) return GifBelowMinimum;
  if ((p[10] & 0x08) != 0 || size < 13 || p[12] != 0) return GifDamaged;
  size_t at = 13 + ((p[10] & 0x80) ? size_t(3 * colours) : 0);
  for (;;) {
    if (at >= size) return GifDamaged;
    size_t q = 0;
    if (p[at] == 0x21) {
      q = at + 2;
    } else if (p[at] == 0x2C) {
      if (at + 9 >= size) return GifDamaged;
      const uint8_t packed = p[at + 9];
      q = at + 11 + ((packed & 0x80) ? size_t(3 * (2 << (packed & 7))) : 0);
    } else if (p[at] == 0x3B || p[at] == 0x47) {
      return GifPassed;
    } else {
      return GifUnknownBlock;
    }
    for (;;) {
      if (q >= size) return GifDamaged;
      if (p[q] == 0) break;
      q += size_t(p[q]) + 1;
    }
    at = q + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = false;
  if (!started) {
    start_machine();
    started = true;
  }
  const uint8_t* picture = data + 1;
  const size_t length = size - 1;
  std::ofstream(drive_c / "PIC.GIF", std::ios::binary)
      .write(reinterpret_cast<const char*>(picture), static_cast<std::streamsize>(length));

  RunState state;
  const int side = data[0] * 16;
  state.config.lines[34] = data[0] == 0 ? "" : std::to_string(side) + "x" + std::to_string(side) + "x16";
  derive_config(state.config);
  const int result = check_gif(state, "C:\\PIC.GIF");

  if (result != walk_in_memory(picture, length, state.config.min_gif_number)) std::abort();
  const bool header_read = length >= 12 && std::string(reinterpret_cast<const char*>(picture), 4) == "GIF8";
  if (header_read == state.gif_resolution_text.empty()) std::abort();
  if (header_read) {
    const std::string text = std::to_string(picture[6] | picture[7] << 8) + "x" +
                             std::to_string(picture[8] | picture[9] << 8) + "x" +
                             std::to_string(2 << (picture[10] & 7));
    if (state.gif_resolution_text != text) std::abort();
  }
  return 0;
}
