// Emulates the two Intel 8259A programmable interrupt controllers of the PC/AT
// (master at 20h/21h with IRQ 0-7, slave at A0h/A1h with IRQ 8-15 cascaded on
// master IRQ 2). Written from the 8259A data sheet's description of the
// interrupt request, in-service and mask registers and of OCW2/OCW3.
#include "platform/pic.h"

#include <array>

#include "platform/cpu.h"
#include "platform/ports.h"

namespace {

constexpr uint16_t PortMasterCommand = 0x20;  // OCW2/OCW3 written, IRR or ISR read
constexpr uint16_t PortMasterMask = 0x21;     // OCW1: interrupt mask register
constexpr uint16_t PortSlaveCommand = 0xA0;
constexpr uint16_t PortSlaveMask = 0xA1;

constexpr uint8_t CommandIsIcw1 = 0x10;       // bit 4: initialization command word 1
constexpr uint8_t CommandIsOcw3 = 0x08;       // bit 3 (bit 4 clear): OCW3, else OCW2
constexpr uint8_t Ocw2NonSpecificEoi = 0x20;  // EOI, no rotation, no level
constexpr uint8_t Ocw2SpecificEoi = 0x60;     // EOI of the level in bits 0-2
constexpr uint8_t Ocw2CommandBits = 0xE0;
constexpr uint8_t Ocw3ReadRegister = 0x02;  // RR: bit 0 (RIS) selects ISR over IRR
constexpr uint8_t Ocw3ReadIsr = 0x01;
constexpr int CascadeIrq = 2;

struct Controller {
  uint8_t request = 0;     // IRR: edges latched, cleared when acknowledged
  uint8_t in_service = 0;  // ISR: set when acknowledged, cleared by EOI
  uint8_t mask = 0;        // IMR: a set bit holds its IRQ back
  bool read_isr = false;   // OCW3: what a read of the command port gives
};

// [0] master, [1] slave.
std::array<Controller, 2> controllers;
bool delivering = false;

// The master's priority order with the slave's eight levels in place of IRQ 2:
// 0, 1, 8-15, 3-7.
constexpr std::array<int, 15> PriorityOrder = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

Controller& controller_of(int irq) { return controllers[irq >= 8 ? 1 : 0]; }
uint8_t bit_of(int irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

// Clears the highest-priority in-service bit (fully nested mode: the lowest
// level number).
void non_specific_eoi(Controller& c) {
  for (int level = 0; level < 8; ++level) {
    if (c.in_service & (1u << level)) {
      c.in_service = static_cast<uint8_t>(c.in_service & ~(1u << level));
      return;
    }
  }
}

void command_write(Controller& c, uint8_t value) {
  if (value & CommandIsIcw1) {
    // Re-initialisation: the programs never reprogram the controllers, so the
    // PC's vector bases and cascade stay; the sequence only clears state.
    c.in_service = 0;
    c.request = 0;
    c.read_isr = false;
    return;
  }
  if (value & CommandIsOcw3) {
    if (value & Ocw3ReadRegister) c.read_isr = value & Ocw3ReadIsr;
    return;
  }
  if ((value & Ocw2CommandBits) == Ocw2NonSpecificEoi)
    non_specific_eoi(c);
  else if ((value & Ocw2CommandBits) == Ocw2SpecificEoi)
    c.in_service = static_cast<uint8_t>(c.in_service & ~(1u << (value & 7)));
}

uint8_t pic_read(uint16_t port) {
  Controller& c = controllers[port == PortSlaveCommand || port == PortSlaveMask ? 1 : 0];
  if (port == PortMasterMask || port == PortSlaveMask) return c.mask;
  return c.read_isr ? c.in_service : c.request;
}

void pic_write(uint16_t port, uint8_t value) {
  Controller& c = controllers[port == PortSlaveCommand || port == PortSlaveMask ? 1 : 0];
  if (port == PortMasterMask || port == PortSlaveMask)
    c.mask = value;
  else
    command_write(c, value);
}

bool masked(int irq) {
  if (controller_of(irq).mask & bit_of(irq)) return true;
  return irq >= 8 && (controllers[0].mask & bit_of(CascadeIrq));
}

// True when an IRQ of equal or higher priority is in service.
bool held_back(int irq) {
  for (int other : PriorityOrder) {
    const bool in_service = controller_of(other).in_service & bit_of(other);
    if (in_service) return true;
    if (other == irq) return false;
  }
  return false;
}

// Picks the IRQ the controllers would present to the processor now; -1 none.
int next_irq() {
  for (int irq : PriorityOrder) {
    if ((controller_of(irq).request & bit_of(irq)) && !masked(irq)) return held_back(irq) ? -1 : irq;
  }
  return -1;
}

void acknowledge(int irq) {
  Controller& c = controller_of(irq);
  c.request = static_cast<uint8_t>(c.request & ~bit_of(irq));
  c.in_service = static_cast<uint8_t>(c.in_service | bit_of(irq));
  if (irq >= 8) {
    controllers[0].in_service = static_cast<uint8_t>(controllers[0].in_service | bit_of(CascadeIrq));
    if (controllers[1].request == 0)
      controllers[0].request = static_cast<uint8_t>(controllers[0].request & ~bit_of(CascadeIrq));
  }
}

}  // namespace

void pic_start() {
  controllers = {};
  // As a PC BIOS leaves them: timer, keyboard, cascade and floppy unmasked on
  // the master (B8h); clock, IRQ 9, coprocessor and disk on the slave (9Ch).
  controllers[0].mask = 0xB8;
  controllers[1].mask = 0x9C;
  port_register(PortMasterCommand, 2, pic_read, pic_write);
  port_register(PortSlaveCommand, 2, pic_read, pic_write);
}

void pic_raise(int irq) {
  if (irq < 0 || irq > 15) return;
  Controller& c = controller_of(irq);
  c.request = static_cast<uint8_t>(c.request | bit_of(irq));
  if (irq >= 8) controllers[0].request = static_cast<uint8_t>(controllers[0].request | bit_of(CascadeIrq));
}

uint8_t pic_vector(int irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + (irq - 8)); }

void pic_deliver() {
  if (delivering) return;
  delivering = true;
  // Each pass acknowledges one request, so the loop ends after at most one
  // delivery per IRQ even if a handler leaves its device requesting again.
  for (int round = 0; round < 16 && cpu_interrupts_enabled(); ++round) {
    const int irq = next_irq();
    if (irq < 0) break;
    acknowledge(irq);
    const uint8_t vector = pic_vector(irq);
    if (get_vector(vector) == builtin_vector(vector)) {
      // No program handler: the BIOS's default handler ends the interrupt,
      // so the level is not left in service for ever.
      if (irq >= 8) non_specific_eoi(controllers[1]);
      non_specific_eoi(controllers[0]);
      continue;
    }
    // The processor clears the interrupt flag when it takes an interrupt and
    // IRET restores it.
    Registers regs;
    cpu_disable_interrupts();
    call_interrupt(vector, regs);
    cpu_enable_interrupts();
  }
  delivering = false;
}
