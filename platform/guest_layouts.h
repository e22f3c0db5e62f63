// The guest's memory structures that more than one part reads or writes, in
// the one layout they have in guest memory: DOS's memory-control block and
// program segment prefix, the EXEC parameter block, the XMS driver's move
// block and the EMS driver's move-region block. The drivers read these from
// guest memory and the swap executor writes them there, so the sizes and the
// offsets are checked here, at compile time, instead of trusted twice.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// offset:segment, as a far pointer lies in memory.
struct GuestFarPointer {
  uint16_t offset, segment;
};

// The paragraph in front of every block of the memory chain.
struct Mcb {
  uint8_t signature;  // 'M' more blocks follow, 'Z' the last one
  uint16_t owner;     // the owning program's PSP; 0 = free
  uint16_t size;      // paragraphs of the block behind this one
  uint8_t reserved[3];
  char name[8];  // the owner's program name, blank- or zero-padded
};

// The program segment prefix: the first 256 bytes of a loaded program. Only
// the fields this machine fills are named.
struct Psp {
  uint8_t dos_area[0x2C];
  uint16_t environment;  // segment of the environment block
  uint8_t dos_area_2[0x5C - 0x2E];
  uint8_t fcb1[16];  // the first file name of the tail, parsed
  uint8_t fcb2[16];  // the second
  uint8_t fcb_area[4];
  uint8_t tail_length;  // bytes of the command tail, without its carriage return
  char tail[127];       // the command tail, ended by a carriage return
};

// What EXEC (interrupt 21h, 4B00h) reads at ES:BX.
struct ExecParameterBlock {
  uint16_t environment;  // segment of its environment; a copy of the parent's when 0
  GuestFarPointer command_tail, fcb1, fcb2;
};

// XMS function 0Bh's move block at DS:SI. A handle of 0 names conventional
// memory, its offset then being segment:offset.
struct XmsMoveBlock {
  uint32_t length;
  uint16_t source_handle;
  uint32_t source_offset;
  uint16_t destination_handle;
  uint32_t destination_offset;
};

// One end of EMS function 5700h's region: type 0 conventional memory
// (segment:offset), type 1 expanded memory (handle, logical page, offset in
// the page).
struct EmsRegionEnd {
  uint8_t type;
  uint16_t handle;
  uint16_t offset;
  uint16_t segment_or_page;
};
// EMS function 5700h's move-region block at DS:SI.
struct EmsMoveRegion {
  uint32_t length;
  EmsRegionEnd source, destination;
};

#pragma pack(pop)

static_assert(sizeof(GuestFarPointer) == 4);
static_assert(sizeof(Mcb) == 16);
static_assert(offsetof(Mcb, owner) == 1 && offsetof(Mcb, size) == 3 && offsetof(Mcb, name) == 8);
static_assert(sizeof(Psp) == 256);
static_assert(offsetof(Psp, environment) == 0x2C && offsetof(Psp, fcb1) == 0x5C &&
              offsetof(Psp, fcb2) == 0x6C);
static_assert(offsetof(Psp, tail_length) == 0x80 && offsetof(Psp, tail) == 0x81);
static_assert(sizeof(ExecParameterBlock) == 14);
static_assert(sizeof(XmsMoveBlock) == 16);
static_assert(offsetof(XmsMoveBlock, source_handle) == 4 && offsetof(XmsMoveBlock, destination_handle) == 10);
static_assert(sizeof(EmsRegionEnd) == 7);
static_assert(sizeof(EmsMoveRegion) == 18);
static_assert(offsetof(EmsMoveRegion, source) == 4 && offsetof(EmsMoveRegion, destination) == 11);

// Paragraphs of a PSP.
constexpr uint16_t PspParagraphs = sizeof(Psp) / 16;
