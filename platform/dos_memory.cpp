// Emulates DOS's memory management over the conventional memory: the chain of
// memory-control blocks, allocate/free/resize, the current PSP, and the blocks
// EXEC gives a child.
#include "platform/dos_memory.h"

#include <cstring>

#include "platform/memory.h"

namespace {

// Below the chain lies DOS's own area: the interrupt table, the BIOS data
// area, the kernel, its buffers and the device drivers (the memory drivers'
// entry points and device header among them, see xms.cpp and ems.cpp).
constexpr uint16_t FirstMcb = 0x0D00;
constexpr uint16_t TopSegment = 0xA000;  // 640 KB
constexpr uint16_t EnvironmentParagraphs = 0x0020;
// The least a child can be loaded into: its PSP and a little code.
constexpr uint16_t MinimumChildParagraphs = 0x0040;
constexpr uint8_t ChildImageByte = 0xF6;  // what DOS's loader leaves in a fresh block

bool started = false;
uint16_t current_psp = 0;
uint16_t parent_psp = 0;
uint16_t child_psp = 0;
int fail_free_after = -1, fail_resize_after = -1;

uint8_t signature(uint16_t mcb) { return real_read_byte(mcb, 0); }
uint16_t owner(uint16_t mcb) { return real_read_word(mcb, McbOwnerOffset); }
uint16_t size(uint16_t mcb) { return real_read_word(mcb, McbSizeOffset); }
uint16_t next_mcb(uint16_t mcb) { return static_cast<uint16_t>(mcb + size(mcb) + 1); }
bool valid(uint16_t mcb) {
  const uint8_t s = signature(mcb);
  return mcb < TopSegment && (s == McbMore || s == McbLast) && uint32_t(mcb) + size(mcb) < TopSegment;
}

void write_mcb(uint16_t mcb, uint8_t sig, uint16_t owner_psp, uint16_t paragraphs) {
  std::memset(conventional_pointer(mcb, 16), 0, 16);
  real_write_byte(mcb, 0, sig);
  real_write_word(mcb, McbOwnerOffset, owner_psp);
  real_write_word(mcb, McbSizeOffset, paragraphs);
}

void set_owner(uint16_t mcb, uint16_t owner_psp) { real_write_word(mcb, McbOwnerOffset, owner_psp); }

// A free block absorbs the free blocks that follow it, as DOS does while it
// walks the chain.
void merge_following(uint16_t mcb) {
  while (signature(mcb) == McbMore) {
    const uint16_t next = next_mcb(mcb);
    if (!valid(next) || owner(next) != 0) return;
    real_write_byte(mcb, 0, signature(next));
    real_write_word(mcb, McbSizeOffset, static_cast<uint16_t>(size(mcb) + size(next) + 1));
  }
}

// Cuts the block to `paragraphs`; what is left over becomes a free block of its own.
void split(uint16_t mcb, uint16_t paragraphs) {
  if (size(mcb) <= paragraphs) return;
  const uint16_t rest = static_cast<uint16_t>(mcb + paragraphs + 1);
  write_mcb(rest, signature(mcb), 0, static_cast<uint16_t>(size(mcb) - paragraphs - 1));
  real_write_byte(mcb, 0, McbMore);
  real_write_word(mcb, McbSizeOffset, paragraphs);
  merge_following(rest);
}

// The control block of a program's block, or 0 when `segment` is not the start
// of one in the chain.
uint16_t find_block(uint16_t segment) {
  for (uint16_t mcb = FirstMcb; valid(mcb); mcb = next_mcb(mcb)) {
    if (mcb + 1 == segment) return mcb;
    if (signature(mcb) == McbLast) break;
  }
  return 0;
}

bool injected_failure(int& counter) {
  if (counter < 0) return false;
  return counter-- == 0;
}

// A fixed pattern per byte position: the program's image as loaded.
void write_image(uint8_t* p, uint32_t linear, uint32_t bytes) {
  constexpr uint32_t Step = 2654435761u;
  // The byte at linear address a is the top byte of a * Step; consecutive
  // products differ by Step, so each is one addition (a loop the compiler
  // vectorises).
  uint32_t product = linear * Step;
  for (uint32_t i = 0; i < bytes; ++i, product += Step) p[i] = static_cast<uint8_t>(product >> 24);
}

// Written when first reached: this runs at every program start.
void fill_image(uint16_t segment, uint32_t bytes) { conventional_fill_later(segment, bytes, write_image); }

}  // namespace

void dos_memory_start(uint16_t image_paragraphs, uint16_t heap_paragraphs) {
  started = true;
  fail_free_after = fail_resize_after = -1;
  child_psp = 0;
  const uint16_t environment_mcb = FirstMcb;
  const uint16_t program_mcb = static_cast<uint16_t>(environment_mcb + EnvironmentParagraphs + 1);
  const uint16_t psp = static_cast<uint16_t>(program_mcb + 1);
  const uint16_t heap_mcb = static_cast<uint16_t>(psp + image_paragraphs);
  const uint16_t free_mcb = static_cast<uint16_t>(heap_mcb + heap_paragraphs + 1);
  write_mcb(environment_mcb, McbMore, psp, EnvironmentParagraphs);
  write_mcb(program_mcb, McbMore, psp, image_paragraphs);
  std::memcpy(conventional_pointer(program_mcb, 16) + McbNameOffset, "SIFTGATE", 8);
  if (heap_paragraphs > 0) write_mcb(heap_mcb, McbMore, psp, heap_paragraphs);
  const uint16_t last = heap_paragraphs > 0 ? free_mcb : heap_mcb;
  write_mcb(last, McbLast, 0, static_cast<uint16_t>(TopSegment - last - 1));
  // The PSP: INT 20h, the top of memory, the environment and an empty tail.
  std::memset(conventional_pointer(psp, 0x100), 0, 0x100);
  real_write_word(psp, 0x00, 0x20CD);
  real_write_word(psp, 0x02, TopSegment);
  real_write_word(psp, offsetof(Psp, environment), static_cast<uint16_t>(environment_mcb + 1));
  real_write_byte(psp, offsetof(Psp, tail), '\r');
  fill_image(static_cast<uint16_t>(psp + PspParagraphs), uint32_t(image_paragraphs - PspParagraphs) * 16);
  if (heap_paragraphs > 0) fill_image(static_cast<uint16_t>(heap_mcb + 1), uint32_t(heap_paragraphs) * 16);
  current_psp = psp;
}

uint16_t dos_first_mcb() { return FirstMcb; }

DosError dos_allocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
  uint16_t best = 0;
  for (uint16_t mcb = FirstMcb;; mcb = next_mcb(mcb)) {
    if (!valid(mcb)) return dos_memory_blocks_destroyed;
    if (owner(mcb) == 0) {
      merge_following(mcb);
      if (size(mcb) >= paragraphs) {
        split(mcb, paragraphs);
        set_owner(mcb, current_psp);
        *segment = static_cast<uint16_t>(mcb + 1);
        return dos_ok;
      }
      if (size(mcb) > best) best = size(mcb);
    }
    if (signature(mcb) == McbLast) break;
  }
  *largest = best;
  return dos_insufficient_memory;
}

DosError dos_free(uint16_t segment) {
  const uint16_t mcb = find_block(segment);
  if (mcb == 0 || injected_failure(fail_free_after)) return dos_invalid_block;
  set_owner(mcb, 0);
  return dos_ok;
}

DosError dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  const uint16_t mcb = find_block(segment);
  if (mcb == 0 || injected_failure(fail_resize_after)) return dos_invalid_block;
  if (paragraphs <= size(mcb)) {
    split(mcb, paragraphs);
    return dos_ok;
  }
  // Growing: the free blocks behind it, merged, must make up the difference.
  uint32_t available = size(mcb);
  if (signature(mcb) == McbMore) {
    const uint16_t next = next_mcb(mcb);
    if (valid(next) && owner(next) == 0) {
      merge_following(next);
      available += size(next) + 1u;
    }
  }
  if (available < paragraphs) {
    *largest = static_cast<uint16_t>(available);
    return dos_insufficient_memory;
  }
  const uint16_t next = next_mcb(mcb);
  real_write_byte(mcb, 0, signature(next));
  real_write_word(mcb, McbSizeOffset, static_cast<uint16_t>(available));
  split(mcb, paragraphs);
  return dos_ok;
}

uint16_t dos_get_psp() { return current_psp; }
void dos_set_psp(uint16_t psp) { current_psp = psp; }

DosError dos_memory_exec_begin() {
  if (!started) return dos_ok;
  // The new PSP owns what EXEC allocates; its segment is known once the block is.
  uint16_t environment = 0, largest = 0, unused = 0;
  if (dos_allocate(EnvironmentParagraphs, &environment, &largest) != dos_ok) return dos_insufficient_memory;
  dos_allocate(0xFFFF, &unused, &largest);
  uint16_t block = 0;
  if (largest < MinimumChildParagraphs || dos_allocate(largest, &block, &largest) != dos_ok) {
    dos_free(environment);
    return dos_insufficient_memory;
  }
  set_owner(static_cast<uint16_t>(environment - 1), block);
  set_owner(static_cast<uint16_t>(block - 1), block);
  // Most children are host programs that never look at the block: the fill
  // is written only when something reads or writes the block.
  conventional_fill_later(block, uint32_t(size(static_cast<uint16_t>(block - 1))) * 16, ChildImageByte);
  parent_psp = current_psp;
  child_psp = current_psp = block;
  return dos_ok;
}

void dos_memory_exec_end() {
  if (!started || child_psp == 0) return;
  for (uint16_t mcb = FirstMcb; valid(mcb); mcb = next_mcb(mcb)) {
    if (owner(mcb) == child_psp) set_owner(mcb, 0);
    if (signature(mcb) == McbLast) break;
  }
  current_psp = parent_psp;
  child_psp = 0;
}

void dos_memory_inject_failure(uint8_t function, int skip) {
  if (function == 0x49) fail_free_after = skip;
  if (function == 0x4A) fail_resize_after = skip;
}
