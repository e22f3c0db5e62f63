// Emulates the processor's interrupt machinery: the vector table, INT n, and
// the interrupt flag.
#include "platform/cpu.h"

#include <array>

namespace {

void no_service(Registers&) {}

std::array<InterruptHandler, 256> builtin_vectors = [] {
  std::array<InterruptHandler, 256> table{};
  table.fill(no_service);
  return table;
}();
std::array<InterruptHandler, 256> vectors = builtin_vectors;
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

void cpu_disable_interrupts() { interrupts_enabled = false; }
void cpu_enable_interrupts() { interrupts_enabled = true; }
bool cpu_interrupts_enabled() { return interrupts_enabled; }
