// Emulates the real-mode memory the programs address directly: the BIOS data
// area and the text adapter's video memory.
#include "platform/memory.h"

#include <array>

#include "platform/machine.h"

namespace {

std::array<uint8_t, BiosDataSize> bios_data{};
// One adapter's memory, seen at both B000h and B800h; the adapter decides which
// segment the programs use (BIOS data area video mode and CRT port).
std::array<uint8_t, VideoMemorySize> video_memory{};

}  // namespace

uint8_t* real_pointer(uint16_t segment, uint16_t offset) {
  if (segment == BiosDataSegment && offset < BiosDataSize) return &bios_data[offset];
  if ((segment == MonoVideoSegment || segment == ColourVideoSegment) && offset < VideoMemorySize)
    return &video_memory[offset];
  // Linear addresses that fall into the data area through another segment
  // (0000:0400h and the like) are not used by the programs.
  return nullptr;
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
