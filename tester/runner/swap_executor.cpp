// The swap-out executor. Its table lives in the resident part of the program's
// memory, right after the PSP, so that it stays while everything above the
// swap boundary is given to the child; the drivers read their parameter
// blocks (XMS move, EMS move region) from there as they would on the machine.
#include "tester/runner/swap_executor.h"

#include <cstddef>
#include <cstring>

#include "platform/cpu.h"
#include "platform/dos_exec.h"
#include "platform/dos_fcb.h"
#include "platform/dos_files.h"
#include "platform/dos_memory.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t ChunkBytes = 0x8000;  // disk copies go in 32 KB pieces
constexpr uint16_t ChunkParagraphs = ChunkBytes / 16;
constexpr uint8_t ShareAllowedReadWrite = 0x42;
constexpr uint8_t MultiplexVector = 0x2F, EmsVector = 0x67;
constexpr uint16_t XmsInstallationCheck = 0x4300, XmsGetEntry = 0x4310;
constexpr uint8_t XmsInstalled = 0x80;
constexpr uint8_t XmsAllocate = 0x09, XmsFree = 0x0A, XmsMove = 0x0B;
constexpr uint8_t EmsAllocate = 0x43, EmsDeallocate = 0x45, EmsVersion = 0x46;
constexpr uint16_t EmsMoveRegionFunction = 0x5700;
constexpr uint8_t EmsFirstMoveVersion = 0x40;
constexpr uint16_t EmsDeviceNameOffset = 0x0A;
constexpr uint32_t EmsPageBytes = 16384;
constexpr uint8_t FatalExitCode = 255;
constexpr char ReloadFailure[] = "\r\nSWAP: Unable to reload program.\r\n";
static_assert(sizeof ReloadFailure - 1 == 35);

enum Status : uint16_t { StatusRan = 0, StatusChain = 1, StatusNoRoom = 2, StatusExecFailed = 3 };

// A digest of the image taken before it leaves memory; the reload must give it
// back. Kept with the resident code.
uint64_t image_digest = 0;

uint16_t table_segment(uint16_t psp) { return static_cast<uint16_t>(psp + PspParagraphs); }
uint16_t table_offset(const SwapExecutorData& d, const void* field) {
  return static_cast<uint16_t>(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&d));
}
GuestFarPointer far_to(const SwapExecutorData& d, const void* field) {
  return GuestFarPointer{table_offset(d, field), table_segment(d.psp)};
}

uint8_t mcb_signature(uint16_t mcb) { return real_read_byte(mcb, 0); }
uint16_t mcb_owner(uint16_t mcb) { return real_read_word(mcb, McbOwnerOffset); }
uint16_t mcb_size(uint16_t mcb) { return real_read_word(mcb, McbSizeOffset); }
bool mcb_sound(uint16_t mcb) {
  const uint8_t s = mcb_signature(mcb);
  return (s == McbMore || s == McbLast) && uint32_t(mcb) + mcb_size(mcb) < ConventionalMemorySize / 16;
}

// The portions of the image in copy order: the main portion above the boundary,
// then each further block.
int portion_count(const SwapExecutorData& d) { return 1 + d.further_count; }
SwapBlock portion(const SwapExecutorData& d, int i) {
  return i == 0 ? SwapBlock{d.boundary, d.main_size} : d.further[i - 1];
}

uint64_t digest_image(const SwapExecutorData& d) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < portion_count(d); ++i) {
    const SwapBlock p = portion(d, i);
    const uint8_t* bytes = conventional_pointer(p.segment, uint32_t(p.paragraphs) * 16);
    for (uint32_t k = 0; k + 8 <= uint32_t(p.paragraphs) * 16; k += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + k, 8);
      h = (h ^ word) * 1099511628211ull;
    }
  }
  return h;
}

void write_low_byte(int* variable, uint8_t value) { *variable = (*variable & ~0xFF) | value; }

// Measuring: the program's block and the further blocks it owns.
bool measure(SwapExecutorData& d) {
  const uint16_t program_mcb = static_cast<uint16_t>(d.psp - 1);
  if (!mcb_sound(program_mcb) || mcb_owner(program_mcb) != d.psp) return false;
  d.block_size = mcb_size(program_mcb);
  d.boundary = static_cast<uint16_t>(d.psp + SwapResidentParagraphs);
  d.resident_size = SwapResidentParagraphs;
  // A block no larger than the resident part has nothing to give up.
  if (d.block_size <= d.resident_size) return false;
  d.main_size = static_cast<uint16_t>(d.block_size - d.resident_size);
  d.further_count = 0;
  uint32_t total = d.main_size;
  for (uint16_t mcb = program_mcb; mcb_signature(mcb) != McbLast;) {
    mcb = static_cast<uint16_t>(mcb + mcb_size(mcb) + 1);
    // A chain that leaves the 640 KB or holds no control block where one must
    // be is not walked on.
    if (!mcb_sound(mcb)) return false;
    if (mcb_owner(mcb) != d.psp) continue;
    // More further blocks than the table holds: swapping with some of them
    // left out would give the child memory the program still uses.
    if (d.further_count == SwapMaxFurtherBlocks) return false;
    d.further[d.further_count++] = SwapBlock{static_cast<uint16_t>(mcb + 1), mcb_size(mcb)};
    total += mcb_size(mcb);
  }
  d.total_size = static_cast<uint16_t>(total);
  return true;
}

// --- XMS and EMS ----------------------------------------------------------

bool xms_call(SwapExecutorData& d, Registers& regs) {
  return call_far(d.xms_entry.segment, d.xms_entry.offset, regs) && regs.ax == 1;
}

bool ems_call(Registers& regs) {
  call_interrupt(EmsVector, regs);
  return reg_high(regs.ax) == 0;
}

// Gives the XMS block or the EMS pages of the copy back.
void free_memory_copy(SwapExecutorData& d) {
  Registers regs;
  regs.dx = d.handle;
  if (d.reload_method == SwapReloadXms) {
    regs.ax = make_word(XmsFree, 0);
    xms_call(d, regs);
  } else {
    regs.ax = make_word(EmsDeallocate, 0);
    ems_call(regs);
  }
}

// One portion between conventional memory and the copy at the running
// offset, through the move block in the table that the driver reads at DS:SI.
bool move_portion(SwapExecutorData& d, SwapBlock p, bool out) {
  const uint32_t length = uint32_t(p.paragraphs) * 16;
  const uint32_t running = d.running_offset;
  Registers regs;
  GuestFarPointer block;
  if (d.reload_method == SwapReloadXms) {
    const uint32_t conventional = uint32_t(p.segment) << 16;
    d.xms_move = out ? XmsMoveBlock{length, 0, conventional, d.handle, running}
                     : XmsMoveBlock{length, d.handle, running, 0, conventional};
    regs.ax = make_word(XmsMove, 0);
    block = far_to(d, &d.xms_move);
  } else {
    const EmsRegionEnd conventional{0, 0, 0, p.segment};
    const EmsRegionEnd expanded{1, d.handle, static_cast<uint16_t>(running & 0x3FFF),
                                static_cast<uint16_t>(running / EmsPageBytes)};
    d.ems_move =
        out ? EmsMoveRegion{length, conventional, expanded} : EmsMoveRegion{length, expanded, conventional};
    regs.ax = EmsMoveRegionFunction;
    block = far_to(d, &d.ems_move);
  }
  regs.ds = block.segment;
  regs.si = block.offset;
  return d.reload_method == SwapReloadXms ? xms_call(d, regs) : ems_call(regs);
}

// Every portion, in order, to or from the XMS block or the EMS pages.
bool move_all(SwapExecutorData& d, bool out) {
  d.running_offset = 0;
  for (int i = 0; i < portion_count(d); ++i) {
    const SwapBlock p = portion(d, i);
    if (!move_portion(d, p, out)) return false;
    d.running_offset += uint32_t(p.paragraphs) * 16;
  }
  return true;
}

// The copy into the memory just allocated; a copy that fails gives it back.
bool copy_out(SwapExecutorData& d, SwapReloadMethod method, uint16_t handle) {
  d.reload_method = method;
  d.handle = handle;
  if (move_all(d, true)) return true;
  free_memory_copy(d);
  d.reload_method = SwapReloadNone;
  return false;
}

bool swap_out_xms(SwapExecutorData& d) {
  Registers regs;
  regs.ax = XmsInstallationCheck;
  call_interrupt(MultiplexVector, regs);
  if (reg_low(regs.ax) != XmsInstalled) return false;
  regs = Registers{};
  regs.ax = XmsGetEntry;
  call_interrupt(MultiplexVector, regs);
  d.xms_entry = GuestFarPointer{regs.bx, regs.es};
  regs = Registers{};
  regs.ax = make_word(XmsAllocate, 0);
  regs.dx = static_cast<uint16_t>(d.total_size / 64 + 1);
  return xms_call(d, regs) && copy_out(d, SwapReloadXms, regs.dx);
}

bool swap_out_ems(SwapExecutorData& d) {
  const uint16_t driver = vector_segment(EmsVector);
  for (int i = 0; i < 8; ++i)
    if (real_read_byte(driver, static_cast<uint16_t>(EmsDeviceNameOffset + i)) != uint8_t(d.ems_name[i]))
      return false;
  Registers regs;
  regs.ax = make_word(EmsVersion, 0);
  if (!ems_call(regs) || reg_low(regs.ax) < EmsFirstMoveVersion) return false;
  regs = Registers{};
  regs.ax = make_word(EmsAllocate, 0);
  regs.bx = static_cast<uint16_t>(d.total_size / 1024 + 1);
  return ems_call(regs) && copy_out(d, SwapReloadEms, regs.dx);
}

// --- Disk -------------------------------------------------------------------

// Every portion to or from the open swap file, each in 32 KB chunks and then
// its remainder. A short transfer is a failure.
bool disk_copy_all(SwapExecutorData& d, bool out) {
  for (int i = 0; i < portion_count(d); ++i) {
    const SwapBlock p = portion(d, i);
    uint16_t segment = p.segment;
    uint16_t left = p.paragraphs;
    while (left > 0) {
      const uint16_t paragraphs = left >= ChunkParagraphs ? ChunkParagraphs : left;
      const uint16_t bytes = static_cast<uint16_t>(paragraphs * 16);
      uint8_t* at = conventional_pointer(segment, bytes);
      uint16_t done = 0;
      const DosError e = out ? dos_write(d.handle, at, bytes, &done) : dos_read(d.handle, at, bytes, &done);
      if (e != dos_ok || done != bytes) return false;
      segment = static_cast<uint16_t>(segment + paragraphs);
      left = static_cast<uint16_t>(left - paragraphs);
    }
  }
  return true;
}

bool swap_out_disk(SwapExecutorData& d) {
  uint16_t handle = 0;
  if (dos_create(d.swap_path, AttrHidden, &handle) != dos_ok) return false;
  d.handle = handle;
  const bool written = disk_copy_all(d, true);
  const bool closed = dos_close(handle) == dos_ok;
  if (!written || !closed) {
    // A partly written swap file is of no use to anyone: it goes.
    dos_delete(d.swap_path);
    return false;
  }
  d.reload_method = SwapReloadDisk;
  return true;
}

// The copy is no longer needed (after the reload, or when the program keeps
// its memory after all).
void release_copy(SwapExecutorData& d) {
  if (d.reload_method == SwapReloadDisk)
    dos_delete(d.swap_path);
  else if (d.reload_method != SwapReloadNone)
    free_memory_copy(d);
  d.reload_method = SwapReloadNone;
}

bool reload_from_copy(SwapExecutorData& d) {
  bool read_back = false;
  if (d.reload_method == SwapReloadDisk) {
    uint16_t handle = 0;
    if (dos_open(d.swap_path, ShareAllowedReadWrite, &handle) == dos_ok) {
      d.handle = handle;
      read_back = disk_copy_all(d, false);
      dos_close(handle);
    }
  } else if (d.reload_method != SwapReloadNone) {
    read_back = move_all(d, false);
  }
  release_copy(d);
  return read_back && digest_image(d) == image_digest;
}

// PCBoard's fail file, from the resident copy of the node directory: the
// pass can no longer end through its own ending, and without a result file
// PCBoard would see neither pass nor fail.
void write_fail_file(const SwapExecutorData& d) {
  if (d.result_directory[0] == '\0') return;
  const std::string directory = d.result_directory;
  dos_delete(directory + "PCBPASS.TXT");
  uint16_t handle = 0, done = 0;
  if (dos_create(directory + "PCBFAIL.TXT", 0, &handle) != dos_ok) return;
  dos_write(handle, " \r\n", 3, &done);
  dos_close(handle);
}

[[noreturn]] void reload_failed(SwapExecutorData& d) {
  release_copy(d);
  write_fail_file(d);
  uint16_t done = 0;
  dos_write(StdErr, d.message, d.message_length, &done);
  dos_terminate(FatalExitCode);
}

// Taking back: the program's block back to its size, the first `freed` further
// blocks taken again at their own segments, and the image read back. Returns
// only when all of it worked.
void take_back(SwapExecutorData& d, int freed) {
  uint16_t largest = 0;
  if (dos_resize(d.psp, d.block_size, &largest) != dos_ok) reload_failed(d);
  for (int i = 0; i < freed; ++i) {
    uint16_t segment = 0;
    if (dos_allocate(d.further[i].paragraphs, &segment, &largest) != dos_ok) reload_failed(d);
    if (segment != d.further[i].segment) {
      dos_free(segment);
      reload_failed(d);
    }
  }
  if (!reload_from_copy(d)) reload_failed(d);
}

// Swapping out, the run, and taking back, on the table that fill_table and
// measure filled.
void swap_run_and_reload(SwapExecutorData& d) {
  image_digest = digest_image(d);
  d.reload_method = SwapReloadNone;
  if (!swap_out_xms(d) && !swap_out_ems(d) && !swap_out_disk(d)) {
    d.status = StatusNoRoom;
    return;
  }
  uint16_t largest = 0;
  if (dos_resize(d.psp, d.resident_size, &largest) != dos_ok) {
    // Nothing was given up: the image is still in place, only the copy goes.
    release_copy(d);
    d.status = StatusChain;
    return;
  }
  for (int i = 0; i < d.further_count; ++i)
    if (dos_free(d.further[i].segment) != dos_ok) {
      // The program takes back what it gave up, from the copy, as after a run.
      take_back(d, i);
      d.status = StatusChain;
      return;
    }
  uint8_t return_code = 0;
  const DosError e = dos_exec(d.program_path, std::string(d.command_tail, d.tail_length), &return_code);
  if (e != dos_ok) {
    d.exit_code = static_cast<uint8_t>(e);
    d.status = StatusExecFailed;
  } else {
    d.exit_code = return_code;
  }
  take_back(d, d.further_count);
}

// The resident copies of the path, the tail, the FCBs and the
// swap file path, and the constant parts of the table.
void fill_table(SwapExecutorData& d, uint16_t psp, const std::string& program_path,
                const std::string& arguments, const std::string& swap_file_path,
                const std::string& result_directory) {
  d.psp = psp;
  const size_t path_length = program_path.size() < 128 ? program_path.size() : 128;
  std::memcpy(d.program_path, program_path.data(), path_length);
  d.program_path[path_length] = '\0';
  // The argument text travels with its zero byte, cut to 127 bytes.
  const size_t tail_length = arguments.size() + 1 < 127 ? arguments.size() + 1 : 127;
  std::memcpy(d.command_tail, arguments.c_str(), tail_length);
  d.command_tail[tail_length] = '\r';
  d.tail_length = static_cast<uint8_t>(tail_length);

  const std::string tail(d.command_tail, tail_length);
  std::memset(d.fcb1, 0, sizeof d.fcb1);
  std::memset(d.fcb2, 0, sizeof d.fcb2);
  size_t at = tail.find_first_not_of(' ');
  if (at == std::string::npos) at = tail.size();
  dos_parse_filename(tail, &at, ParseSkipSeparators, d.fcb1);
  at = tail.find(' ', at);
  if (at == std::string::npos) at = tail.size();
  at = tail.find_first_not_of(' ', at);
  if (at == std::string::npos) at = tail.size();
  dos_parse_filename(tail, &at, ParseSkipSeparators, d.fcb2);
  d.exec_block = ExecParameterBlock{0, far_to(d, &d.tail_length), far_to(d, d.fcb1), far_to(d, d.fcb2)};

  std::string full;
  if (dos_full_path(swap_file_path, &full) != dos_ok) full = swap_file_path;
  const size_t swap_length = full.size() < 79 ? full.size() : 79;
  std::memcpy(d.swap_path, full.data(), swap_length);
  d.swap_path[swap_length] = '\0';
  // A directory whose full path does not fit gets no fail file rather than
  // one somewhere else.
  full.clear();
  if (!result_directory.empty() && dos_full_path(result_directory, &full) == dos_ok && full.back() != '\\')
    full += '\\';
  if (full.size() > 79 - std::strlen("PCBFAIL.TXT")) full.clear();
  std::memcpy(d.result_directory, full.data(), full.size());
  d.result_directory[full.size()] = '\0';

  d.message_length = static_cast<uint8_t>(sizeof ReloadFailure - 1);
  std::memcpy(d.message, ReloadFailure, sizeof ReloadFailure - 1);
  std::memcpy(d.ems_name, "EMMXXXX0", 8);
}

}  // namespace

SwapExecutorData* swap_executor_data(uint16_t psp) {
  if (psp == 0) return nullptr;
  return reinterpret_cast<SwapExecutorData*>(
      conventional_pointer(table_segment(psp), sizeof(SwapExecutorData)));
}

int swap_and_exec(const std::string& program_path, const std::string& arguments, int* exit_code,
                  const std::string& swap_file_path, const std::string& result_directory) {
  if (program_path.empty()) {
    write_low_byte(exit_code, FatalExitCode);
    return StatusNoRoom;
  }
  // The table sits in the program's own resident part; without a PSP there is
  // no program memory to swap.
  const uint16_t psp = dos_get_psp();
  SwapExecutorData* table = swap_executor_data(psp);
  if (!table) {
    write_low_byte(exit_code, 0);
    return StatusChain;
  }
  SwapExecutorData& d = *table;
  fill_table(d, psp, program_path, arguments, swap_file_path, result_directory);
  d.status = StatusRan;
  d.exit_code = 0;
  // The private stack: on the host the call's own stack serves, so the switch
  // is only recorded; the interrupts stay off while it is made, as they must.
  const bool interrupts = cpu_interrupts_enabled();
  cpu_disable_interrupts();
  d.saved_stack = GuestFarPointer{0, 0};
  if (interrupts) cpu_enable_interrupts();
  if (!measure(d))
    d.status = StatusChain;
  else
    swap_run_and_reload(d);
  write_low_byte(exit_code, d.exit_code);
  return d.status;
}
