// Conventional memory and its drivers through the interfaces the programs
// use: DOS's allocate, free and resize over the memory-control-block chain,
// the blocks EXEC gives a child, the XMS driver through
// interrupt 2Fh and its far entry, and the EMS driver through interrupt 67h.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_memory.h"
#include "platform/ems.h"
#include "platform/memory.h"
#include "platform/xms.h"
#include "tests/support/exec_board.h"

namespace {

struct ChainBlock {
  uint8_t signature;
  uint16_t segment, owner, size;
  bool operator==(const ChainBlock&) const = default;
};

std::vector<ChainBlock> chain() {
  std::vector<ChainBlock> blocks;
  for (uint16_t mcb = dos_first_mcb();;) {
    blocks.push_back({real_read_byte(mcb, 0), static_cast<uint16_t>(mcb + 1), real_read_word(mcb, 1),
                      real_read_word(mcb, 3)});
    if (blocks.back().signature != 'M' || blocks.size() > 100) break;
    mcb = static_cast<uint16_t>(mcb + blocks.back().size + 1);
  }
  return blocks;
}

uint32_t total_paragraphs(const std::vector<ChainBlock>& blocks) {
  uint32_t total = 0;
  for (const ChainBlock& b : blocks) total += b.size + 1u;
  return total;
}

class ConventionalMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    exec_board::start_machine_once();
    dos_memory_start(0x1000, 0x0200);
  }
  void TearDown() override {
    dos_memory_inject_failure(0x49, -1);
    dos_memory_inject_failure(0x4A, -1);
    dos_memory_start();
  }
};

TEST_F(ConventionalMemory, TheProgramAsLoadedAndTheChainUpTo640K) {
  const std::vector<ChainBlock> blocks = chain();
  const uint16_t psp = dos_get_psp();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].owner, psp);  // environment
  EXPECT_EQ(blocks[1], (ChainBlock{'M', psp, psp, 0x1000}));
  EXPECT_EQ(blocks[2].owner, psp);  // far heap
  EXPECT_EQ(blocks[2].size, 0x200);
  EXPECT_EQ(blocks[3].signature, 'Z');
  EXPECT_EQ(blocks[3].owner, 0);
  EXPECT_EQ(dos_first_mcb() + total_paragraphs(blocks), 0xA000u);
  EXPECT_EQ(real_read_word(psp, 0), 0x20CD);
  EXPECT_EQ(real_read_word(psp, 0x2C), blocks[0].segment);
  // The BIOS data area is the same memory seen through 0000h.
  EXPECT_EQ(real_pointer(0x0040, 0x10), real_pointer(0x0000, 0x0410));
}

// The program's image and far heap hold the loader's fixed pattern (the byte
// at linear address a is the top byte of a * 2654435761), written when first
// reached, however they are reached.
TEST_F(ConventionalMemory, TheImageAndHeapHoldTheLoadersPattern) {
  const auto pattern = [](uint32_t linear) { return static_cast<uint8_t>((linear * 2654435761u) >> 24); };
  const std::vector<ChainBlock> blocks = chain();
  const uint16_t image = static_cast<uint16_t>(dos_get_psp() + 0x10), heap = blocks[2].segment;
  EXPECT_EQ(real_read_byte(image, 5), pattern(image * 16u + 5));
  EXPECT_EQ(conventional_pointer(static_cast<uint16_t>(image + 0x800), 16)[3],
            pattern((image + 0x800) * 16u + 3));
  EXPECT_EQ(real_pointer(static_cast<uint16_t>(heap - 0x100), 0)[0x1000 + 9], pattern(heap * 16u + 9));
  // The PSP and the chain between them keep their own bytes.
  EXPECT_EQ(real_read_word(dos_get_psp(), 0), 0x20CD);
  EXPECT_EQ(real_read_byte(static_cast<uint16_t>(heap - 1), 0), 'M');
}

TEST_F(ConventionalMemory, AllocateFreeAndResize) {
  const uint16_t psp = dos_get_psp();
  uint16_t a = 0, b = 0, c = 0, largest = 0;
  ASSERT_EQ(dos_allocate(0x100, &a, &largest), dos_ok);
  ASSERT_EQ(dos_allocate(0x080, &b, &largest), dos_ok);
  EXPECT_EQ(b, a + 0x101);
  EXPECT_EQ(real_read_word(static_cast<uint16_t>(a - 1), 1), psp);
  // First fit: a freed block is reused by a request that fits in it.
  ASSERT_EQ(dos_free(a), dos_ok);
  ASSERT_EQ(dos_allocate(0x040, &c, &largest), dos_ok);
  EXPECT_EQ(c, a);
  // Growing into the free rest of the old block, and no further than that.
  EXPECT_EQ(dos_resize(c, 0x100, &largest), dos_ok);
  EXPECT_EQ(dos_resize(c, 0x101, &largest), dos_insufficient_memory);
  EXPECT_EQ(largest, 0x100);
  EXPECT_EQ(real_read_word(static_cast<uint16_t>(c - 1), 3), 0x100);
  // Shrinking leaves a free block behind that merges with free ones after it.
  ASSERT_EQ(dos_free(b), dos_ok);
  EXPECT_EQ(dos_resize(c, 0x010, &largest), dos_ok);
  EXPECT_EQ(total_paragraphs(chain()), 0xA000u - dos_first_mcb());
  // Too much: the largest block there is.
  EXPECT_EQ(dos_allocate(0xFFFF, &a, &largest), dos_insufficient_memory);
  EXPECT_EQ(largest, 0xA000 - 1 - (c + 0x10));
  // Not a block's start.
  EXPECT_EQ(dos_free(static_cast<uint16_t>(c + 1)), dos_invalid_block);
  EXPECT_EQ(dos_resize(0x1234, 1, &largest), dos_invalid_block);
  // A chain whose control block was overwritten is reported, not walked on.
  real_write_byte(static_cast<uint16_t>(c - 1), 0, 'X');
  EXPECT_EQ(dos_allocate(0x10, &a, &largest), dos_memory_blocks_destroyed);
}

TEST_F(ConventionalMemory, InjectedFailuresChangeNothing) {
  const std::vector<ChainBlock> before = chain();
  uint16_t largest = 0;
  dos_memory_inject_failure(0x4A, 1);
  EXPECT_EQ(dos_resize(dos_get_psp(), 0x1000, &largest), dos_ok);
  EXPECT_EQ(dos_resize(dos_get_psp(), 0x0100, &largest), dos_invalid_block);
  dos_memory_inject_failure(0x49, 0);
  EXPECT_EQ(dos_free(before[2].segment), dos_invalid_block);
  EXPECT_EQ(chain(), before);
}

TEST_F(ConventionalMemory, ExecGivesTheChildTheLargestBlockAndTakesItBack) {
  const uint16_t psp = dos_get_psp();
  const std::vector<ChainBlock> before = chain();
  ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
  const uint16_t child = dos_get_psp();
  EXPECT_NE(child, psp);
  const std::vector<ChainBlock> during = chain();
  const ChainBlock& block = during.back();
  EXPECT_EQ(block.segment, child);
  EXPECT_EQ(block.owner, child);
  EXPECT_EQ(real_read_byte(child, 0x100), 0xF6);  // the child's own bytes
  dos_memory_exec_end();
  EXPECT_EQ(dos_get_psp(), psp);
  // Given back: one free block again once DOS has merged it.
  uint16_t segment = 0, largest = 0;
  dos_allocate(0xFFFF, &segment, &largest);
  EXPECT_EQ(largest, before.back().size);
}

// The child's block holds the loader's bytes however it is looked at, though
// they are written only when first reached: a byte, a pointer reaching on to
// the segment's end, a block copy, and what was written over them before.
TEST_F(ConventionalMemory, TheChildsBytesAreSeenThroughEveryAccess) {
  struct Case {
    const char* name;
    uint8_t (*look)(uint16_t block);
  };
  const Case cases[] = {
      {"a byte", [](uint16_t block) { return real_read_byte(block, 0x2345); }},
      {"a pointer below the block reaching into it",
       [](uint16_t block) { return real_pointer(static_cast<uint16_t>(block - 0x10), 0)[0x100 + 7]; }},
      {"a block copy", [](uint16_t block) { return conventional_pointer(block, 0x8000)[0x7FFF]; }},
      {"the last byte of 640 KB", [](uint16_t) { return conventional_pointer(0x9FFF, 16)[15]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block as an earlier program left it.
    ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
    const uint16_t block = dos_get_psp();
    dos_memory_exec_end();
    const uint32_t bytes = (0xA000u - block) * 16;
    std::memset(conventional_pointer(block, bytes), 0x5A, bytes);
    ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
    ASSERT_EQ(dos_get_psp(), block);
    EXPECT_EQ(c.look(block), 0xF6);
    dos_memory_exec_end();
  }
  // Written into between two children: the second finds its block filled
  // again, the byte written gone.
  ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
  const uint16_t child = dos_get_psp();
  dos_memory_exec_end();
  real_write_byte(child, 0x300, 0x11);
  ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
  EXPECT_EQ(dos_get_psp(), child);
  EXPECT_EQ(real_read_byte(child, 0x300), 0xF6);
  EXPECT_EQ(real_read_byte(child, 0x301), 0xF6);
  dos_memory_exec_end();
  // A byte below the block keeps what it held.
  real_write_byte(static_cast<uint16_t>(child - 2), 0, 0x22);
  ASSERT_EQ(dos_memory_exec_begin(), dos_ok);
  EXPECT_EQ(real_read_byte(static_cast<uint16_t>(child - 2), 0), 0x22);
  dos_memory_exec_end();
}

TEST_F(ConventionalMemory, ExecWithoutRoomForAChild) {
  uint16_t segment = 0, largest = 0;
  dos_allocate(0xFFFF, &segment, &largest);
  ASSERT_EQ(dos_allocate(static_cast<uint16_t>(largest - 0x30), &segment, &largest), dos_ok);
  EXPECT_EQ(dos_memory_exec_begin(), dos_insufficient_memory);
  dos_memory_exec_end();
  EXPECT_EQ(dos_free(segment), dos_ok);
}

// --- XMS ----------------------------------------------------------------------

struct DriverSettings {
  exec_board::SavedSetting saved[3] = {exec_board::SavedSetting("SGT_XMS_KB"),
                                       exec_board::SavedSetting("SGT_EMS_KB"),
                                       exec_board::SavedSetting("SGT_EMS_VERSION")};
  DriverSettings(const char* xms, const char* ems, const char* version) {
    exec_board::start_machine_once();
    set("SGT_XMS_KB", xms);
    set("SGT_EMS_KB", ems);
    set("SGT_EMS_VERSION", version);
    xms_start();
    ems_start();
  }
  ~DriverSettings() {
    for (const auto& s : saved) s.restore();
    xms_start();
    ems_start();
  }
  static void set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
};

// A parameter block in conventional memory for the drivers to read.
constexpr uint16_t BlockSegment = 0x9000;

bool xms_entry(uint16_t* segment, uint16_t* offset) {
  Registers regs;
  regs.ax = 0x4300;
  call_interrupt(0x2F, regs);
  if (reg_low(regs.ax) != 0x80) return false;
  regs.ax = 0x4310;
  call_interrupt(0x2F, regs);
  *segment = regs.es;
  *offset = regs.bx;
  return true;
}

Registers xms(uint8_t function, uint16_t dx = 0) {
  uint16_t segment = 0, offset = 0;
  Registers regs;
  if (!xms_entry(&segment, &offset)) return regs;
  regs.ax = make_word(function, 0);
  regs.dx = dx;
  regs.ds = BlockSegment;
  regs.si = 0;
  EXPECT_TRUE(call_far(segment, offset, regs));
  return regs;
}

void put_xms_move(uint32_t length, uint16_t source_handle, uint32_t source_offset,
                  uint16_t destination_handle, uint32_t destination_offset) {
  uint8_t* p = real_pointer(BlockSegment, 0);
  std::memcpy(p, &length, 4);
  std::memcpy(p + 4, &source_handle, 2);
  std::memcpy(p + 6, &source_offset, 4);
  std::memcpy(p + 10, &destination_handle, 2);
  std::memcpy(p + 12, &destination_offset, 4);
}

TEST(XmsDriver, AbsentWhenSetToZero) {
  DriverSettings settings("0", "0", nullptr);
  uint16_t segment = 0, offset = 0;
  EXPECT_FALSE(xms_entry(&segment, &offset));
}

TEST(XmsDriver, AllocateMoveBothWaysAndFree) {
  DriverSettings settings("64", "0", nullptr);
  Registers r = xms(0x08);
  EXPECT_EQ(r.dx, 64);
  EXPECT_EQ(xms(0x09, 65).ax, 0);  // more than there is
  EXPECT_EQ(reg_low(xms(0x09, 65).bx), 0xA0);
  r = xms(0x09, 40);
  ASSERT_EQ(r.ax, 1);
  const uint16_t handle = r.dx;
  EXPECT_EQ(xms_handles_in_use(), 1);
  EXPECT_EQ(xms(0x08).ax, 24);

  // 1000h bytes from 8000:0100h to offset 10h of the block and back to 8100:0000h.
  for (int i = 0; i < 0x1000; ++i) real_write_byte(0x8000, static_cast<uint16_t>(0x100 + i), uint8_t(i * 7));
  put_xms_move(0x1000, 0, 0x80000100, handle, 0x10);
  EXPECT_EQ(xms(0x0B).ax, 1);
  put_xms_move(0x1000, handle, 0x10, 0, 0x81000000);
  EXPECT_EQ(xms(0x0B).ax, 1);
  EXPECT_EQ(std::memcmp(real_pointer(0x8000, 0x100), real_pointer(0x8100, 0), 0x1000), 0);

  struct Bad {
    uint32_t length;
    uint16_t source_handle;
    uint32_t source_offset;
    uint16_t destination_handle;
    uint32_t destination_offset;
    uint8_t error;
  } bad[] = {
      {3, 0, 0x80000000, handle, 0, 0xA7},               // odd length
      {16, 0, 0x80000000, 9, 0, 0xA5},                   // no such handle
      {16, handle, 40 * 1024 - 8, 0, 0x80000000, 0xA4},  // beyond the block
      {0x2000, 0, 0x9F000000, handle, 0, 0xA4},          // beyond 640 KB
  };
  for (const Bad& b : bad) {
    put_xms_move(b.length, b.source_handle, b.source_offset, b.destination_handle, b.destination_offset);
    r = xms(0x0B);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(reg_low(r.bx), b.error);
  }
  EXPECT_EQ(xms(0x0A, handle).ax, 1);
  EXPECT_EQ(reg_low(xms(0x0A, handle).bx), 0xA2);  // freed already
  EXPECT_EQ(xms_handles_in_use(), 0);
  EXPECT_EQ(xms(0x08).ax, 64);
}

// The edges of the free size: all of it can be taken, one kilobyte more never.
TEST(XmsDriver, AllocatesExactlyTheFreeSize) {
  DriverSettings settings("64", "0", nullptr);
  Registers r = xms(0x09, 64);
  ASSERT_EQ(r.ax, 1);
  const uint16_t handle = r.dx;
  EXPECT_EQ(xms(0x08).ax, 0);
  r = xms(0x09, 1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(reg_low(r.bx), 0xA0);
  // The last bytes of the block are reachable, none past it.
  put_xms_move(16, 0, 0x80000000, handle, 64 * 1024 - 16);
  EXPECT_EQ(xms(0x0B).ax, 1);
  put_xms_move(16, 0, 0x80000000, handle, 64 * 1024 - 14);
  EXPECT_EQ(xms(0x0B).ax, 0);
  EXPECT_EQ(xms(0x0A, handle).ax, 1);
  EXPECT_EQ(xms(0x08).ax, 64);
}

// --- EMS ----------------------------------------------------------------------

Registers ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.dx = dx;
  regs.ds = BlockSegment;
  regs.si = 0;
  call_interrupt(0x67, regs);
  return regs;
}

std::string device_name() {
  const uint16_t segment = vector_segment(0x67);
  return std::string(reinterpret_cast<const char*>(real_pointer(segment, 0x0A)), 8);
}

void put_ems_move(uint32_t length, uint8_t source_type, uint16_t source_handle, uint16_t source_offset,
                  uint16_t source_segment, uint8_t destination_type, uint16_t destination_handle,
                  uint16_t destination_offset, uint16_t destination_segment) {
  uint8_t* p = real_pointer(BlockSegment, 0);
  std::memcpy(p, &length, 4);
  p[4] = source_type;
  std::memcpy(p + 5, &source_handle, 2);
  std::memcpy(p + 7, &source_offset, 2);
  std::memcpy(p + 9, &source_segment, 2);
  p[11] = destination_type;
  std::memcpy(p + 12, &destination_handle, 2);
  std::memcpy(p + 14, &destination_offset, 2);
  std::memcpy(p + 16, &destination_segment, 2);
}

TEST(EmsDriver, KnownByItsDeviceNameOnlyWhenPresent) {
  {
    DriverSettings settings("0", "0", nullptr);
    EXPECT_NE(device_name(), "EMMXXXX0");
  }
  DriverSettings settings("0", "256", nullptr);
  EXPECT_EQ(device_name(), "EMMXXXX0");
  const Registers r = ems(0x4600);
  EXPECT_EQ(reg_high(r.ax), 0);
  EXPECT_EQ(reg_low(r.ax), 0x40);
}

TEST(EmsDriver, AllocateMoveAcrossPagesAndDeallocate) {
  DriverSettings settings("0", "256", "4.0");
  Registers r = ems(0x4200);
  EXPECT_EQ(r.dx, 16);
  EXPECT_EQ(r.bx, 16);
  EXPECT_EQ(reg_high(ems(0x4300, 17).ax), 0x87);
  EXPECT_EQ(reg_high(ems(0x4300, 0).ax), 0x89);
  r = ems(0x4300, 3);
  ASSERT_EQ(reg_high(r.ax), 0);
  const uint16_t handle = r.dx;
  EXPECT_EQ(ems_pages_in_use(), 3);
  EXPECT_EQ(reg_high(ems(0x4300, 14).ax), 0x88);

  // 6000h bytes that start 3F00h into page 0 run over into page 2.
  for (int i = 0; i < 0x6000; ++i) real_write_byte(0x7000, static_cast<uint16_t>(i), uint8_t(i * 13 + 1));
  put_ems_move(0x6000, 0, 0, 0, 0x7000, 1, handle, 0x3F00, 0);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0);
  put_ems_move(0x6000, 1, handle, 0x3F00, 0, 0, 0, 0x10, 0x8000);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0);
  EXPECT_EQ(std::memcmp(real_pointer(0x7000, 0), real_pointer(0x8000, 0x10), 0x6000), 0);

  struct Bad {
    uint32_t length;
    uint8_t type;
    uint16_t handle, offset, page;
    uint8_t error;
  } bad[] = {
      {0x10, 1, 9, 0, 0, 0x83},            // no such handle
      {0x10, 1, handle, 0x4000, 0, 0x95},  // offset beyond a page
      {0x4000, 1, handle, 0x10, 2, 0x93},  // past the third page
      {0x10, 2, handle, 0, 0, 0x98},       // no such memory type
      {0x100001, 1, handle, 0, 0, 0x96},   // over 1 MB
  };
  for (const Bad& b : bad) {
    put_ems_move(b.length, 0, 0, 0, 0x7000, b.type, b.handle, b.offset, b.page);
    EXPECT_EQ(reg_high(ems(0x5700).ax), b.error);
  }
  EXPECT_EQ(reg_high(ems(0x5701).ax), 0x8F);
  EXPECT_EQ(reg_high(ems(0x4500, 0, handle).ax), 0);
  EXPECT_EQ(reg_high(ems(0x4500, 0, handle).ax), 0x83);
  EXPECT_EQ(ems_pages_in_use(), 0);
}

// A move of exactly the handle's pages reaches its last byte; one byte more is
// refused and moves nothing. Handle 0 is the system's and is never released.
TEST(EmsDriver, MoveOfExactlyTheRegionAndHandleZero) {
  DriverSettings settings("0", "256", "4.0");
  Registers r = ems(0x4300, 3);
  ASSERT_EQ(reg_high(r.ax), 0);
  const uint16_t handle = r.dx;
  constexpr uint32_t Region = 3 * 0x4000;
  for (uint32_t i = 0; i < Region; ++i)
    real_write_byte(static_cast<uint16_t>(0x5000 + i / 16), static_cast<uint16_t>(i % 16),
                    uint8_t(i * 5 + 3));
  put_ems_move(Region, 0, 0, 0, 0x5000, 1, handle, 0, 0);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0);
  put_ems_move(Region, 1, handle, 0, 0, 0, 0, 0, 0x6000);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0);
  EXPECT_EQ(std::memcmp(real_pointer(0x5000, 0), real_pointer(0x6000, 0), Region), 0);

  std::memset(real_pointer(0x6000, 0), 0, Region + 1);
  put_ems_move(Region + 1, 1, handle, 0, 0, 0, 0, 0, 0x6000);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0x93);
  EXPECT_EQ(*real_pointer(0x6000, 0), 0) << "a refused move moved something";
  // The same region's end reached from an offset into its last page.
  put_ems_move(0x10, 1, handle, 0x3FF0, 2, 0, 0, 0, 0x6000);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0);
  put_ems_move(0x11, 1, handle, 0x3FF0, 2, 0, 0, 0, 0x6000);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0x93);

  EXPECT_EQ(reg_high(ems(0x4500, 0, 0).ax), 0x83);
  EXPECT_EQ(ems_pages_in_use(), 3);
  EXPECT_EQ(reg_high(ems(0x4500, 0, handle).ax), 0);
  EXPECT_EQ(ems_pages_in_use(), 0);
}

TEST(EmsDriver, Version32HasNoMoveFunction) {
  DriverSettings settings("0", "256", "3.2");
  EXPECT_EQ(reg_low(ems(0x4600).ax), 0x32);
  EXPECT_EQ(reg_high(ems(0x5700).ax), 0x84);
}

}  // namespace
