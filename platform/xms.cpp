// Emulates an XMS driver for the swap executor: extended memory blocks kept
// on the host, the multiplex interrupt that finds the driver, and its entry.
#include "platform/xms.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/guest_layouts.h"
#include "platform/host_process.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t MultiplexVector = 0x2F;
constexpr uint16_t InstallationCheck = 0x4300, GetEntry = 0x4310;
// The driver's entry, inside DOS's area below the memory chain.
constexpr uint16_t EntrySegment = 0x0C00, EntryOffset = 0x0010;
constexpr uint32_t DefaultKilobytes = 4096;
constexpr uint32_t MaximumKilobytes = 65535;
constexpr size_t HandleCount = 32;

constexpr uint8_t NotImplemented = 0x80, NoMemory = 0xA0, NoHandles = 0xA1, InvalidHandle = 0xA2,
                  InvalidSourceHandle = 0xA3, InvalidSourceOffset = 0xA4, InvalidDestinationHandle = 0xA5,
                  InvalidDestinationOffset = 0xA6, InvalidLength = 0xA7;

uint32_t total_kilobytes = 0;
uint32_t used_kilobytes = 0;
// Handle n is blocks[n - 1]; an empty slot has in_use false.
struct Block {
  bool in_use = false;
  std::vector<uint8_t> bytes;
};
std::array<Block, HandleCount> blocks;
int fail_move_after = -1;

uint32_t kilobytes_setting() {
  const char* text = host_setting("SGT_XMS_KB");
  if (!text || !*text) return DefaultKilobytes;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0') return DefaultKilobytes;
  return value > MaximumKilobytes ? MaximumKilobytes : static_cast<uint32_t>(value);
}

void fail(Registers& regs, uint8_t error) {
  regs.ax = 0;
  set_reg_low(regs.bx, error);
}

Block* block_of(uint16_t handle) {
  if (handle == 0 || handle > HandleCount || !blocks[handle - 1].in_use) return nullptr;
  return &blocks[handle - 1];
}

// The bytes a move's end names: conventional memory at segment:offset for
// handle 0, else the handle's block at the 32-bit offset. nullptr: no such
// range (*bad_handle tells which of the two was wrong).
uint8_t* move_end(uint16_t handle, uint32_t offset, uint32_t length, bool* bad_handle) {
  *bad_handle = false;
  if (handle == 0) {
    const uint32_t linear = (offset >> 16) * 16 + (offset & 0xFFFF);
    if (linear > ConventionalMemorySize || length > ConventionalMemorySize - linear) return nullptr;
    return real_pointer(0, 0) + linear;
  }
  Block* block = block_of(handle);
  if (!block) {
    *bad_handle = true;
    return nullptr;
  }
  if (offset > block->bytes.size() || length > block->bytes.size() - offset) return nullptr;
  return block->bytes.data() + offset;
}

void move(Registers& regs) {
  XmsMoveBlock m;
  const uint8_t* at = conventional_pointer(regs.ds, uint32_t(regs.si) + sizeof m);
  if (!at) return fail(regs, InvalidLength);
  std::memcpy(&m, at + regs.si, sizeof m);
  if (m.length % 2 != 0) return fail(regs, InvalidLength);
  bool bad_handle = false;
  uint8_t* source = move_end(m.source_handle, m.source_offset, m.length, &bad_handle);
  if (!source) return fail(regs, bad_handle ? InvalidSourceHandle : InvalidSourceOffset);
  uint8_t* destination = move_end(m.destination_handle, m.destination_offset, m.length, &bad_handle);
  if (!destination) return fail(regs, bad_handle ? InvalidDestinationHandle : InvalidDestinationOffset);
  if (fail_move_after >= 0 && fail_move_after-- == 0) return fail(regs, InvalidLength);
  std::memmove(destination, source, m.length);
  regs.ax = 1;
}

void xms_entry(Registers& regs) {
  switch (reg_high(regs.ax)) {
    case 0x00:
      regs.ax = 0x0300;
      regs.bx = 0x0300;
      regs.dx = 0;  // no high memory area
      return;
    case 0x08: {
      const uint32_t free_kb = total_kilobytes - used_kilobytes;
      regs.ax = static_cast<uint16_t>(free_kb);
      regs.dx = static_cast<uint16_t>(free_kb);
      set_reg_low(regs.bx, 0);
      return;
    }
    case 0x09: {
      if (regs.dx > total_kilobytes - used_kilobytes) return fail(regs, NoMemory);
      for (size_t i = 0; i < HandleCount; ++i)
        if (!blocks[i].in_use) {
          blocks[i].in_use = true;
          blocks[i].bytes.assign(size_t(regs.dx) * 1024, 0);
          used_kilobytes += regs.dx;
          regs.ax = 1;
          regs.dx = static_cast<uint16_t>(i + 1);
          return;
        }
      return fail(regs, NoHandles);
    }
    case 0x0A: {
      Block* block = block_of(regs.dx);
      if (!block) return fail(regs, InvalidHandle);
      used_kilobytes -= static_cast<uint32_t>(block->bytes.size() / 1024);
      block->in_use = false;
      std::vector<uint8_t>().swap(block->bytes);
      regs.ax = 1;
      return;
    }
    case 0x0B:
      return move(regs);
    default:
      return fail(regs, NotImplemented);
  }
}

void multiplex(Registers& regs) {
  if (total_kilobytes == 0) return;
  if (regs.ax == InstallationCheck) {
    set_reg_low(regs.ax, 0x80);
  } else if (regs.ax == GetEntry) {
    regs.es = EntrySegment;
    regs.bx = EntryOffset;
  }
}

}  // namespace

void xms_start() {
  for (Block& block : blocks) {
    block.in_use = false;
    std::vector<uint8_t>().swap(block.bytes);
  }
  used_kilobytes = 0;
  fail_move_after = -1;
  total_kilobytes = kilobytes_setting();
  install_builtin_vector(MultiplexVector, multiplex);
  install_far_entry(EntrySegment, EntryOffset, xms_entry);
}

void xms_inject_move_failure(int skip) { fail_move_after = skip; }

int xms_handles_in_use() {
  int count = 0;
  for (const Block& block : blocks) count += block.in_use;
  return count;
}
