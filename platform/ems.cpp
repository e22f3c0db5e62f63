// Emulates an EMS (LIM 3.2 or 4.0) driver for the swap executor: pages kept on
// the host, the device header that tells a program the driver is there, and
// the functions the executor calls. There is no page frame mapping: nothing
// maps pages, the executor moves regions.
#include "platform/ems.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "platform/guest_layouts.h"
#include "platform/host_process.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t EmsVector = 0x67;
// The driver's device header, inside DOS's area below the memory chain.
constexpr uint16_t DriverSegment = 0x0C40;
constexpr uint16_t DeviceNameOffset = 0x0A;
constexpr char DeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t PageFrameSegment = 0xE000;
constexpr uint32_t PageSize = 16384;
constexpr uint32_t MaximumKilobytes = 32768;
// Counts handle 0, so programs can hold at most 63 handles at a time.
constexpr size_t HandleCount = 64;
constexpr uint8_t DefaultVersion = 0x40;

constexpr uint8_t SoftwareFault = 0x80, InvalidHandle = 0x83, UndefinedFunction = 0x84, NoHandles = 0x85,
                  NotEnoughTotal = 0x87, NotEnoughFree = 0x88, ZeroPages = 0x89, UndefinedSubfunction = 0x8F,
                  RegionBeyondHandle = 0x93, OffsetBeyondPage = 0x95, RegionTooLong = 0x96,
                  UndefinedMemoryType = 0x98, BeyondConventional = 0xA2;

bool present = false;
uint8_t version = DefaultVersion;
uint32_t total_pages = 0;
uint32_t used_pages = 0;
// The vector's size is the only record of how many pages a handle has; deallocate divides it by
// PageSize to give them back.
struct Handle {
  bool in_use = false;
  std::vector<uint8_t> bytes;  // its pages, one after the other
};
std::array<Handle, HandleCount> handles;
// Valid moves still to let through before one fails; negative means none will.
int fail_move_after = -1;

uint32_t kilobytes_setting() {
  const char* text = host_setting("SGT_EMS_KB");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // Trailing text makes the setting count as 0, which means no driver: 64k is refused where 64 is
  // taken.
  if (*end != '\0') return 0;
  return value > MaximumKilobytes ? MaximumKilobytes : static_cast<uint32_t>(value);
}

// "4.0" -> 40h, "3.2" -> 32h; anything else keeps 4.0.
uint8_t version_setting() {
  const char* text = host_setting("SGT_EMS_VERSION");
  if (!text || !*text) return DefaultVersion;
  // The tests run left to right and stop at the first mismatch, so a shorter string is not read
  // past its terminator.
  if (text[0] >= '1' && text[0] <= '9' && text[1] == '.' && text[2] >= '0' && text[2] <= '9' &&
      text[3] == '\0')
    return static_cast<uint8_t>((text[0] - '0') << 4 | (text[2] - '0'));
  return DefaultVersion;
}

Handle* handle_of(uint16_t number) {
  if (number >= HandleCount || !handles[number].in_use) return nullptr;
  return &handles[number];
}

// The bytes one end of a move names, or nullptr with *error set.
uint8_t* region_bytes(const EmsRegionEnd& end, uint32_t length, uint8_t* error) {
  if (end.type == 0) {
    const uint32_t linear = uint32_t(end.segment_or_page) * 16 + end.offset;
    // Subtracting from the size, after linear is known not to exceed it, keeps the sum of start
    // and length from overflowing.
    if (linear > ConventionalMemorySize || length > ConventionalMemorySize - linear) {
      *error = BeyondConventional;
      return nullptr;
    }
    return real_pointer(0, 0) + linear;
  }
  if (end.type != 1) {
    *error = UndefinedMemoryType;
    return nullptr;
  }
  Handle* h = handle_of(end.handle);
  if (!h) {
    *error = InvalidHandle;
    return nullptr;
  }
  if (end.offset >= PageSize) {
    *error = OffsetBeyondPage;
    return nullptr;
  }
  // Pages lie one after the other, so a region may run across page boundaries. Page 2 with offset
  // 100 starts at byte 32868; only the handle's end limits the length.
  const uint64_t start = uint64_t(end.segment_or_page) * PageSize + end.offset;
  if (start + length > h->bytes.size()) {
    *error = RegionBeyondHandle;
    return nullptr;
  }
  return h->bytes.data() + start;
}

uint8_t move_region(const Registers& regs) {
  EmsMoveRegion m;
  // The range is asked for from the start of DS, so it covers SI as well as the structure; SI is
  // then added to the pointer.
  const uint8_t* at = conventional_pointer(regs.ds, uint32_t(regs.si) + sizeof m);
  if (!at) return BeyondConventional;
  std::memcpy(&m, at + regs.si, sizeof m);
  if (m.length > 0x100000) return RegionTooLong;
  uint8_t error = 0;
  uint8_t* source = region_bytes(m.source, m.length, &error);
  if (!source) return error;
  uint8_t* destination = region_bytes(m.destination, m.length, &error);
  if (!destination) return error;
  // Injection comes after both ends are checked, so refused requests don't use up the count. With
  // a skip of 2, two moves succeed, the third fails, and the counter ends at -1, which turns
  // injection off.
  if (fail_move_after >= 0 && fail_move_after-- == 0) return SoftwareFault;
  // Source and destination may overlap within one handle or within conventional memory, which
  // memcpy would not allow.
  std::memmove(destination, source, m.length);
  return 0;
}

uint8_t allocate(Registers& regs) {
  const uint16_t pages = regs.bx;
  if (pages == 0) return ZeroPages;
  if (pages > total_pages) return NotEnoughTotal;
  // used_pages never exceeds total_pages, because this test precedes each increase, so the
  // subtraction cannot wrap.
  if (pages > total_pages - used_pages) return NotEnoughFree;
  // Handle 0 belongs to the operating system.
  for (size_t i = 1; i < HandleCount; ++i)
    if (!handles[i].in_use) {
      handles[i].in_use = true;
      handles[i].bytes.assign(size_t(pages) * PageSize, 0);
      used_pages += pages;
      regs.dx = static_cast<uint16_t>(i);
      return 0;
    }
  return NoHandles;
}

uint8_t deallocate(uint16_t number) {
  Handle* h = handle_of(number);
  if (!h || number == 0) return InvalidHandle;
  used_pages -= static_cast<uint32_t>(h->bytes.size() / PageSize);
  h->in_use = false;
  // Swapping with an empty vector releases the storage; clear would keep the capacity.
  std::vector<uint8_t>().swap(h->bytes);
  return 0;
}

uint8_t handles_in_use() {
  uint8_t count = 0;
  // Handle 0 is included, so the count is 1 when no program holds pages.
  for (const Handle& h : handles) count = static_cast<uint8_t>(count + h.in_use);
  return count;
}

// The function number arrives in AH and the status goes back in AH, 0 for success. Results in BX,
// DX or AL are set by the case itself, and the final write leaves AL alone.
void ems_int67(Registers& regs) {
  uint8_t status = 0;
  switch (reg_high(regs.ax)) {
    case 0x40:
      break;
    case 0x41:
      regs.bx = PageFrameSegment;
      break;
    case 0x42:
      regs.bx = static_cast<uint16_t>(total_pages - used_pages);
      regs.dx = static_cast<uint16_t>(total_pages);
      break;
    case 0x43:
      status = allocate(regs);
      break;
    case 0x45:
      status = deallocate(regs.dx);
      break;
    case 0x46:
      set_reg_low(regs.ax, version);
      break;
    case 0x4B:
      regs.bx = handles_in_use();
      break;
    case 0x57:
      // Function 57h belongs to LIM 4.0, so a driver set to 3.2 (32h) reports it as undefined.
      if (version < 0x40)
        status = UndefinedFunction;
      else if (reg_low(regs.ax) != 0x00)
        status = UndefinedSubfunction;
      else
        status = move_region(regs);
      break;
    default:
      status = UndefinedFunction;
  }
  set_reg_high(regs.ax, status);
}

void no_driver(Registers&) {}

}  // namespace

void ems_start() {
  for (Handle& h : handles) {
    h.in_use = false;
    std::vector<uint8_t>().swap(h.bytes);
  }
  handles[0].in_use = true;  // the operating system's, no pages
  used_pages = 0;
  fail_move_after = -1;
  const uint32_t kilobytes = kilobytes_setting();
  // One page is 16 KB and the remainder is dropped: 100 KB gives 6 pages, and less than 16 KB
  // gives none, hence no driver.
  total_pages = kilobytes / 16;
  present = total_pages > 0;
  version = version_setting();
  uint8_t* header = real_pointer(DriverSegment, 0);
  // Cleared in both cases, so a restart without a driver leaves no old device name behind.
  std::memset(header, 0, 0x12);
  if (present) {
    std::memcpy(header + DeviceNameOffset, DeviceName, sizeof DeviceName);
    // Programs detect EMS by taking the segment of this vector and comparing the name at offset
    // 0Ah there, so the handler must be installed at the header's segment.
    install_builtin_vector_at(EmsVector, ems_int67, DriverSegment);
  } else {
    install_builtin_vector_at(EmsVector, no_driver, 0);
  }
}

void ems_inject_move_failure(int skip) { fail_move_after = skip; }

int ems_pages_in_use() { return static_cast<int>(used_pages); }
