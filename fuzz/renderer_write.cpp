// renderer_write on arbitrary bytes: never crashes, never writes a cell
// outside its window, and always leaves the cursor (its own and the CRT
// controller's) inside the window; and the same text written in one piece
// (where whole sequences are read in one go) draws exactly what the pieces
// drew (where sequences cut off go through the parser's states).
//
// Input: byte 0 colour mode, byte 1 page, bytes 2-5 window left, top, right,
// bottom (reduced to the screen), byte 6 default attribute; the rest is text,
// cut into pieces at arbitrary points so that sequences span writes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/video.h"
#include "tester/callerio/renderer.h"

namespace {

constexpr uint16_t CrtPort = 0x3D4;
constexpr uint8_t Untouched = 0xEE;
constexpr int Columns = 80, Rows = 25, PageSize = 0x1000;

std::array<uint8_t, 0x20> crtc{};
uint8_t crtc_index = 0;
void crtc_write(uint16_t port, uint8_t value) {
  if (port == CrtPort)
    crtc_index = value & 0x1F;
  else
    crtc[crtc_index] = value;
}
uint8_t crtc_read(uint16_t port) { return port == CrtPort ? crtc_index : crtc[crtc_index]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  static bool ports_ready = false;
  if (!ports_ready) {
    port_register(CrtPort, 2, crtc_read, crtc_write);
    ports_ready = true;
  }
  real_write_byte(BiosDataSegment, BdaVideoMode, 3);
  real_write_word(BiosDataSegment, BdaColumns, Columns);
  real_write_word(BiosDataSegment, BdaPageSize, PageSize);
  real_write_word(BiosDataSegment, BdaPageOffset, 0);
  real_write_word(BiosDataSegment, BdaCrtPort, CrtPort);
  real_write_byte(BiosDataSegment, BdaLastRow, Rows - 1);
  uint8_t* video = real_pointer(ColourVideoSegment, 0);
  std::memset(video, Untouched, VideoMemorySize);

  const int page = data[1] % 8;
  int left = 1 + data[2] % Columns, top = 1 + data[3] % Rows;
  int right = 1 + data[4] % Columns, bottom = 1 + data[5] % Rows;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  renderer_init();
  if (!renderer_set_window(page, left, top, right, bottom)) std::abort();
  renderer_set_default_attribute(data[6]);
  renderer_set_attribute(data[6]);
  renderer_set_colour_mode(data[0]);

  const int width = right - left + 1, height = bottom - top + 1;
  const uint8_t* text = data + 7;
  size_t rest = size - 7;
  uint32_t cut = data[0] | data[6] << 8;
  while (rest > 0) {
    cut = cut * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(rest, 1 + (cut >> 16) % 64);
    renderer_write(reinterpret_cast<const char*>(text), piece);
    text += piece;
    rest -= piece;
    int column = 0, row = 0;
    renderer_get_cursor(&column, &row);
    if (column < 1 || column > width || row < 1 || row > height) std::abort();
    // What a reader of the controller finds: the renderer's deferred
    // update runs first, as before the real controller's data port is read.
    video_update_deferred_cursor();
    const int crt_cursor = crtc[0x0E] << 8 | crtc[0x0F];
    const int expected = (page * PageSize) / 2 + (top - 1 + row - 1) * Columns + left - 1 + column - 1;
    if (crt_cursor != expected) std::abort();
  }

  const int window_start = page * PageSize;
  for (size_t offset = 0; offset < VideoMemorySize; ++offset) {
    const int cell = (int(offset) - window_start) / 2;
    const bool inside = int(offset) >= window_start && cell / Columns >= top - 1 &&
                        cell / Columns <= bottom - 1 && cell % Columns >= left - 1 &&
                        cell % Columns <= right - 1;
    if (!inside && video[offset] != Untouched) std::abort();
  }

  static std::array<uint8_t, VideoMemorySize> pieced;
  std::memcpy(pieced.data(), video, VideoMemorySize);
  int pieced_column = 0, pieced_row = 0;
  renderer_get_cursor(&pieced_column, &pieced_row);
  std::memset(video, Untouched, VideoMemorySize);
  renderer_init();
  renderer_set_window(page, left, top, right, bottom);
  renderer_set_default_attribute(data[6]);
  renderer_set_attribute(data[6]);
  renderer_set_colour_mode(data[0]);
  renderer_write(reinterpret_cast<const char*>(data + 7), size - 7);
  int column = 0, row = 0;
  renderer_get_cursor(&column, &row);
  if (column != pieced_column || row != pieced_row || std::memcmp(pieced.data(), video, VideoMemorySize) != 0)
    std::abort();
  return 0;
}
