// Real-mode memory the programs address directly: the 640 KB of conventional
// memory (the interrupt table, the BIOS data area at 0040h, DOS's own area and
// the memory-control-block chain of the programs' blocks) and text video memory
// at B000h/B800h (8 pages of 80 x 25 cells, 4 KB apart).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t MonoVideoSegment = 0xB000;
constexpr uint16_t ColourVideoSegment = 0xB800;
constexpr size_t VideoMemorySize = 0x8000;  // 32 KB: 8 pages of 4 KB
constexpr size_t BiosDataSize = 0x100;
constexpr uint32_t ConventionalMemorySize = 0xA0000;  // 640 KB, segments 0000h-9FFFh

// Pointer to the byte at seg:off for the areas above; nullptr elsewhere (no RAM
// answers there). Conventional memory is addressed linearly (segment * 16 +
// offset), so 0040:0010h and 0000:0410h are the same byte. Writes through the
// pointer are seen by the screen mirror at its next refresh. Both video
// segments address the same adapter memory.
uint8_t* real_pointer(uint16_t segment, uint16_t offset);

uint8_t real_read_byte(uint16_t segment, uint16_t offset);  // FFh where no RAM answers
uint16_t real_read_word(uint16_t segment, uint16_t offset);
void real_write_byte(uint16_t segment, uint16_t offset, uint8_t value);
void real_write_word(uint16_t segment, uint16_t offset, uint16_t value);

// The conventional memory from segment:0 on, `size` bytes long, for block
// copies (the swap executor, the memory drivers); nullptr when the range does
// not lie wholly inside the 640 KB.
uint8_t* conventional_pointer(uint16_t segment, uint32_t size);

// Fills `size` bytes of conventional memory from segment:0 on with value, as
// memset would, or as the filler writes them (given the bytes' linear address
// and count); the bytes are written when a pointer of real_pointer or
// conventional_pointer, or a byte access, can first reach them, so that a fill
// nobody reads (a host program's block at EXEC, the tester's own image) costs
// nothing.
using ConventionalFiller = void (*)(uint8_t* bytes, uint32_t linear, uint32_t count);
void conventional_fill_later(uint16_t segment, uint32_t size, uint8_t value);
void conventional_fill_later(uint16_t segment, uint32_t size, ConventionalFiller filler);

// The BIOS data area by offset (bios_data.h names the offsets).
inline uint8_t bda_byte(uint16_t offset) { return real_read_byte(BiosDataSegment, offset); }
inline uint16_t bda_word(uint16_t offset) { return real_read_word(BiosDataSegment, offset); }
inline void set_bda_byte(uint16_t offset, uint8_t value) { real_write_byte(BiosDataSegment, offset, value); }
inline void set_bda_word(uint16_t offset, uint16_t value) { real_write_word(BiosDataSegment, offset, value); }
