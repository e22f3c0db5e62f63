// The exit-code catcher on interrupt 21h. Its state lives here with the hook;
// every call, the termination included, goes on into the previous handler
// unchanged.
#include "tester/runner/exit_code_catcher.h"

#include "platform/cpu.h"

namespace {

constexpr uint8_t DosVector = 0x21;
constexpr uint8_t DosTerminate = 0x4C;

uint8_t installed = 0;  // 0 or FFh
InterruptHandler previous_vector = nullptr;
uint8_t last_code = 0;

void catcher(Registers& regs) {
  const InterruptHandler next = previous_vector;
  if (reg_high(regs.ax) == DosTerminate) {
    last_code = reg_low(regs.ax);
    set_vector(DosVector, previous_vector);
    installed = 0;
  }
  next(regs);
}

}  // namespace

void arm_exit_code_catcher() {
  if (installed) return;
  previous_vector = get_vector(DosVector);
  set_vector(DosVector, catcher);
  installed = 0xFF;
}

uint8_t caught_exit_code() { return last_code; }

bool exit_code_catcher_armed() { return installed != 0; }
