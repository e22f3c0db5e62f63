// DOS memory management (interrupt 21h functions 48h, 49h, 4Ah, 50h, 51h) over
// the conventional memory's chain of memory-control blocks, and the program's
// own blocks as DOS loaded it.
//
// A memory-control block is the paragraph in front of each block: byte 0 'M'
// (more follow) or 'Z' (the last), word 1 the owner's PSP (0 = free), word 3
// the size in paragraphs, bytes 8-15 the owner's name. The chain runs from
// dos_first_mcb() to the 'Z' block; each block's data starts one paragraph
// after its control block and the next control block follows its last
// paragraph. Allocation is first fit, as DOS's default strategy.
#pragma once
#include <cstdint>

#include "platform/dos_files.h"
#include "platform/guest_layouts.h"

constexpr DosError dos_memory_blocks_destroyed = static_cast<DosError>(7);
constexpr DosError dos_insufficient_memory = static_cast<DosError>(8);
constexpr DosError dos_invalid_block = static_cast<DosError>(9);

constexpr uint8_t McbMore = 'M';
constexpr uint8_t McbLast = 'Z';
constexpr uint16_t McbOwnerOffset = offsetof(Mcb, owner);
constexpr uint16_t McbSizeOffset = offsetof(Mcb, size);
constexpr uint16_t McbNameOffset = offsetof(Mcb, name);

// The program as DOS loaded it: its environment block, its PSP block (the
// load image: the PSP, the resident part and the rest of the code, data and
// stack), its far heap block, and the free memory up to 640 KB. The image's
// bytes past the PSP are a fixed pattern of the program's own, so that a copy
// that comes back wrong is seen. Called by machine_start; tests call it again
// to start over with other sizes.
void dos_memory_start(uint16_t image_paragraphs = 0x1C00, uint16_t heap_paragraphs = 0x0400);

uint16_t dos_first_mcb();

// 48h: a block of `paragraphs` for the current PSP; *segment is its first data
// paragraph. Not enough memory: dos_insufficient_memory and *largest the
// largest block there is. A broken chain: dos_memory_blocks_destroyed.
DosError dos_allocate(uint16_t paragraphs, uint16_t* segment /* OUT */, uint16_t* largest /* OUT */);
// 49h: gives the block at `segment` (its first data paragraph) back.
DosError dos_free(uint16_t segment);
// 4Ah: the block at `segment` shrunk or grown to `paragraphs`. Growing takes
// the free blocks that follow it; when they are too small the block stays as
// it was and *largest is the most it could have.
DosError dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest /* OUT */);
// 51h / 50h: the current PSP (0 before dos_memory_start).
uint16_t dos_get_psp();
void dos_set_psp(uint16_t psp);

// EXEC's part: the child's environment and the largest free block become the
// child's, its PSP current, its bytes its own (the image the parent left there
// is overwritten, as a child's load would). Not enough memory for a child
// gives dos_insufficient_memory. dos_memory_exec_end gives everything the child
// owns back and makes the parent's PSP current again. Both do nothing before
// dos_memory_start (the stand-ins run without the memory model).
DosError dos_memory_exec_begin();
void dos_memory_exec_end();

// Fault injection for tests: the `skip`+1-th next call of function 49h or 4Ah
// (the only ones a caller can see fail on a sound chain) fails with
// dos_invalid_block and changes nothing. A negative skip clears it.
void dos_memory_inject_failure(uint8_t function, int skip);
