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

// Fills of conventional memory not yet written (conventional_fill_later),
// disjoint: each is written whole when anything asks for a pointer that can
// reach into it, so that nobody sees the memory without it.
struct PendingFill {
  uint32_t start = 0, end = 0;  // [start, end); end 0: the slot is free
  uint8_t value = 0;
  ConventionalFiller filler = nullptr;  // or the value in every byte
};
std::array<PendingFill, 4> pending{};
int pending_count = 0;

void write_fill(PendingFill& f) {
  if (f.filler)
    f.filler(conventional.data() + f.start, f.start, f.end - f.start);
  else
    std::fill(conventional.begin() + f.start, conventional.begin() + f.end, f.value);
  f = PendingFill{};
  --pending_count;
}

// Writes the pending fills that [linear, linear + size) overlaps.
void settle_fill(uint32_t linear, uint32_t size) {
  if (pending_count == 0) return;
  for (PendingFill& f : pending)
    if (f.end != 0 && linear < f.end && f.start < linear + size) write_fill(f);
}

void fill_later(uint16_t segment, uint32_t size, uint8_t value, ConventionalFiller filler) {
  const uint32_t linear = uint32_t(segment) * 16;
  if (linear > ConventionalMemorySize || size > ConventionalMemorySize - linear || size == 0) return;
  // A pending fill the new one covers is dropped unwritten (the next EXEC
  // into the block the last one left); one it only overlaps is written first.
  for (PendingFill& f : pending) {
    if (f.end == 0 || !(linear < f.end && f.start < linear + size)) continue;
    if (linear <= f.start && linear + size >= f.end) {
      f = PendingFill{};
      --pending_count;
    } else {
      write_fill(f);
    }
  }
  PendingFill* slot = &pending[0];
  for (PendingFill& f : pending)
    if (f.end == 0) slot = &f;
  if (slot->end != 0) write_fill(*slot);  // all taken: one is written now
  *slot = PendingFill{linear, linear + size, value, filler};
  ++pending_count;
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
  fill_later(segment, size, value, nullptr);
}

void conventional_fill_later(uint16_t segment, uint32_t size, ConventionalFiller filler) {
  fill_later(segment, size, 0, filler);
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
