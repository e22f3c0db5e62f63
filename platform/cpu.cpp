// Emulates the processor's interrupt machinery: the vector table, INT n, and
// the interrupt flag.
#include "platform/cpu.h"

#include <array>
#include <vector>

namespace {

void no_service(Registers&) {}

std::array<InterruptHandler, 256> builtin_vectors = [] {
  std::array<InterruptHandler, 256> table{};
  table.fill(no_service);
  return table;
}();
std::array<InterruptHandler, 256> vectors = builtin_vectors;
std::array<uint16_t, 256> builtin_segments{};

struct FarEntry {
  uint16_t segment, offset;
  InterruptHandler routine;
};
std::vector<FarEntry> far_entries;
bool interrupts_enabled = true;

}  // namespace

InterruptHandler get_vector(uint8_t number) { return vectors[number]; }

void set_vector(uint8_t number, InterruptHandler handler) {
  vectors[number] = handler ? handler : builtin_vectors[number];
}

void call_interrupt(uint8_t number, Registers& regs) { vectors[number](regs); }

void install_builtin_vector(uint8_t number, InterruptHandler handler) {
  if (vectors[number] == builtin_vectors[number]) vectors[number] = handler;
  builtin_vectors[number] = handler;
}

InterruptHandler builtin_vector(uint8_t number) { return builtin_vectors[number]; }

void install_builtin_vector_at(uint8_t number, InterruptHandler handler, uint16_t segment) {
  install_builtin_vector(number, handler);
  builtin_segments[number] = segment;
}

uint16_t vector_segment(uint8_t number) {
  return vectors[number] == builtin_vectors[number] ? builtin_segments[number] : 0;
}

void install_far_entry(uint16_t segment, uint16_t offset, InterruptHandler routine) {
  for (FarEntry& entry : far_entries)
    if (entry.segment == segment && entry.offset == offset) {
      entry.routine = routine;
      return;
    }
  far_entries.push_back({segment, offset, routine});
}

bool call_far(uint16_t segment, uint16_t offset, Registers& regs) {
  for (const FarEntry& entry : far_entries)
    if (entry.segment == segment && entry.offset == offset && entry.routine) {
      entry.routine(regs);
      return true;
    }
  return false;
}

void cpu_disable_interrupts() { interrupts_enabled = false; }
void cpu_enable_interrupts() { interrupts_enabled = true; }
bool cpu_interrupts_enabled() { return interrupts_enabled; }
