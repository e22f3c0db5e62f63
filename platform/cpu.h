// The processor state the programs see: the register file handed to interrupt
// services, the interrupt flag, and the vector table of software interrupts and IRQs.
#pragma once
#include <cstdint>

// Registers of one interrupt call. Services read their function number and
// arguments from here and leave their results here, as the real services do.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;
};

constexpr uint16_t CarryFlag = 0x0001;
constexpr uint16_t ZeroFlag = 0x0040;
constexpr uint16_t InterruptFlag = 0x0200;

inline uint8_t reg_low(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint8_t reg_high(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline void set_reg_low(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
inline void set_reg_high(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
inline uint16_t make_word(uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); }

// An interrupt vector: a program's handler or the built-in BIOS/DOS service.
// A hook keeps the previous vector and calls it to pass a call on.
using InterruptHandler = void (*)(Registers& regs);

// Vector table (interrupt 21h functions 25h/35h do the same through DOS).
// Software interrupts in use: 10h video, 16h keyboard, 21h DOS, 29h fast console
// output. Hardware IRQs 0-7 are vectors 08h-0Fh, IRQs 8-15 vectors 70h-77h; their
// built-in handlers do nothing. Vector 0 is never a null handler: an unset vector
// holds the built-in one.
InterruptHandler get_vector(uint8_t number);
void set_vector(uint8_t number, InterruptHandler handler);

// INT n: calls whatever the vector holds now.
void call_interrupt(uint8_t number, Registers& regs);

// The built-in services behind the vectors, each installed at start-up by the
// module that implements it (video.cpp for 10h, keyboard.cpp for 16h, ...).
void install_builtin_vector(uint8_t number, InterruptHandler handler);
InterruptHandler builtin_vector(uint8_t number);

// Where a built-in service lives in the machine's memory, for programs that
// look at a driver through its vector: an EMS driver is known by its device
// name at offset 0Ah of the segment its interrupt 67h vector points into. A
// program's own handler, and a service installed without an address, read 0.
void install_builtin_vector_at(uint8_t number, InterruptHandler handler, uint16_t segment);
uint16_t vector_segment(uint8_t number);

// Far entry points of drivers that are called, not interrupted (the XMS
// driver's, which interrupt 2Fh AX=4310h hands out in ES:BX). call_far runs the
// routine registered at segment:offset and returns false when none is there
// (a call into nothing; the registers stay as they were).
void install_far_entry(uint16_t segment, uint16_t offset, InterruptHandler routine);
bool call_far(uint16_t segment, uint16_t offset, Registers& regs);

// CLI / STI. While interrupts are disabled no IRQ handler is called; pending
// ones are delivered at the next touch point after STI.
void cpu_disable_interrupts();
void cpu_enable_interrupts();
bool cpu_interrupts_enabled();
