// draw_image on arbitrary stored screens: never crashes, never reads past the
// buffer it is given (ASan), and never writes a cell outside the displayed
// page, whatever the header's data length and the start offset claim.
//
// Input: bytes 0-1 the start offset (signed, little-endian, in cells); the
// rest is the image, header included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/screen.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t Untouched = 0xEE;
constexpr size_t PageBytes = 80 * 25 * 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    setenv("SGT_TIMER", "fast", 1);
    unsetenv("SGT_SCREEN_DUMP");
    static char name[] = "fuzz_draw_image";
    char* argv[] = {name, nullptr};
    machine_start(1, argv);
    started = true;
  }
  if (size < 2) return 0;
  const int start = int16_t(data[0] | data[1] << 8);
  // A copy of exactly the image's bytes, so that any read past them is caught.
  std::vector<uint8_t> image(data + 2, data + size);

  uint8_t* memory = real_pointer(ColourVideoSegment, 0);
  std::memset(memory, Untouched, VideoMemorySize);
  draw_image(image.data(), image.size(), start);
  for (size_t i = PageBytes; i < VideoMemorySize; ++i)
    if (memory[i] != Untouched) std::abort();
  return 0;
}
