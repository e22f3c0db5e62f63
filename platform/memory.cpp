// Emulates the real-mode memory the programs address directly: conventional
// memory (the BIOS data area inside it) and the text adapter's video memory.
#include "platform/memory.h"

#include <algorithm>
#include <array>

namespace {

// The 640 KB arena; the BIOS data area is its bytes 400h-4FFh. Zero-filled
// storage costs the host nothing until a program writes to it.
std::array<uint8_t, ConventionalMemorySize> conventional{};
// One adapter's memory, seen at both B000h and B800h; the adapter decides which
// segment the programs use (BIOS data area video mode and CRT port).
std::array<uint8_t, VideoMemorySize> video_memory{};

// A fill of conventional memory not yet written (conventional_fill_later):
// bytes [fill_start, fill_end) are to hold fill_byte. It is written when
// anything asks for a pointer that can reach into it, so that nobody sees the
// memory without it.
uint32_t fill_start = 0, fill_end = 0;
uint8_t fill_byte = 0;

void write_pending_fill() {
  std::fill(conventional.begin() + fill_start, conventional.begin() + fill_end, fill_byte);
  fill_start = fill_end = 0;
}

// Writes the pending fill when [linear, linear + size) overlaps it.
void settle_fill(uint32_t linear, uint32_t size) {
  if (fill_end != 0 && linear < fill_end && fill_start < linear + size) write_pending_fill();
}

// The byte at seg:off, reaching `size` bytes on (the pending fill written
// where they overlap it); nullptr where no RAM answers.
uint8_t* memory_at(uint16_t segment, uint16_t offset, uint32_t size) {
  if ((segment == MonoVideoSegment || segment == ColourVideoSegment) && offset < VideoMemorySize)
    return &video_memory[offset];
  const uint32_t linear = uint32_t(segment) * 16 + offset;
  if (linear >= ConventionalMemorySize) return nullptr;
  settle_fill(linear, size);
  return &conventional[linear];
}

}  // namespace

// A caller may read on from the pointer to the end of the segment.
uint8_t* real_pointer(uint16_t segment, uint16_t offset) {
  return memory_at(segment, offset, 0x10000u - offset);
}

uint8_t* conventional_pointer(uint16_t segment, uint32_t size) {
  const uint32_t linear = uint32_t(segment) * 16;
  if (linear > ConventionalMemorySize || size > ConventionalMemorySize - linear) return nullptr;
  settle_fill(linear, size);
  return conventional.data() + linear;
}

void conventional_fill_later(uint16_t segment, uint32_t size, uint8_t value) {
  const uint32_t linear = uint32_t(segment) * 16;
  if (linear > ConventionalMemorySize || size > ConventionalMemorySize - linear || size == 0) return;
  // The same fill again over the pending one (the next EXEC into the block
  // the last one left) needs nothing written; any other is written first.
  if (fill_end != 0 && !(value == fill_byte && linear <= fill_start && linear + size >= fill_end))
    write_pending_fill();
  fill_start = linear;
  fill_end = linear + size;
  fill_byte = value;
}

uint8_t real_read_byte(uint16_t segment, uint16_t offset) {
  const uint8_t* p = memory_at(segment, offset, 1);
  return p ? *p : 0xFF;
}

uint16_t real_read_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(real_read_byte(segment, offset) |
                               real_read_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void real_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
  if (uint8_t* p = memory_at(segment, offset, 1)) *p = value;
}

void real_write_word(uint16_t segment, uint16_t offset, uint16_t value) {
  real_write_byte(segment, offset, static_cast<uint8_t>(value));
  real_write_byte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
