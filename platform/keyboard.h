// The BIOS keyboard (interrupt 16h) over the type-ahead buffer in the BIOS data
// area, filled from the host terminal in raw mode; terminal key sequences become
// the PC's scan codes.
#pragma once
#include <cstdint>

#include "platform/cpu.h"

// Interrupt 16h: AH 00h wait for a key (AL char, AH scan code), 01h check (ZF set
// when none; the key stays), 02h shift flags, 05h store key CH scan, CL char
// (AL 1 when the buffer is full).
void keyboard_int16(Registers& regs);
