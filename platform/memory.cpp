// Emulates the real-mode memory the programs address directly: conventional
// memory (the BIOS data area inside it) and the text adapter's video memory.
#include "platform/memory.h"

#include <array>

namespace {

// The 640 KB arena; the BIOS data area is its bytes 400h-4FFh. Zero-filled
// storage costs the host nothing until a program writes to it.
std::array<uint8_t, ConventionalMemorySize> conventional{};
// One adapter's memory, seen at both B000h and B800h; the adapter decides which
// segment the programs use (BIOS data area video mode and CRT port).
std::array<uint8_t, VideoMemorySize> video_memory{};

}  // namespace

uint8_t* real_pointer(uint16_t segment, uint16_t offset) {
  if ((segment == MonoVideoSegment || segment == ColourVideoSegment) && offset < VideoMemorySize)
    return &video_memory[offset];
  const uint32_t linear = uint32_t(segment) * 16 + offset;
  return linear < ConventionalMemorySize ? &conventional[linear] : nullptr;
}

uint8_t* conventional_pointer(uint16_t segment, uint32_t size) {
  const uint32_t linear = uint32_t(segment) * 16;
  if (linear > ConventionalMemorySize || size > ConventionalMemorySize - linear) return nullptr;
  return conventional.data() + linear;
}

uint8_t real_read_byte(uint16_t segment, uint16_t offset) {
  const uint8_t* p = real_pointer(segment, offset);
  return p ? *p : 0xFF;
}

uint16_t real_read_word(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(real_read_byte(segment, offset) |
                               real_read_byte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void real_write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
  if (uint8_t* p = real_pointer(segment, offset)) *p = value;
}

void real_write_word(uint16_t segment, uint16_t offset, uint16_t value) {
  real_write_byte(segment, offset, static_cast<uint8_t>(value));
  real_write_byte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
