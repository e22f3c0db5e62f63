// Port I/O: IN and OUT reach the emulated devices (UARTs, the two 8259s, the CRT
// controller and its status port, timer channel 2 and the speaker port). A port
// with no device reads FFh, as an empty bus does; writes to it are dropped.
#pragma once
#include <cstdint>

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
// OUT DX, AX: the low byte to the port and the high byte to the one above, in
// one bus access, as an index register and its data port (the CRT
// controller's) are written in a single instruction.
void port_out_word(uint16_t port, uint16_t value);

// A device registers the ports it answers at start-up (or when configured).
using PortReader = uint8_t (*)(uint16_t port);
using PortWriter = void (*)(uint16_t port, uint8_t value);
void port_register(uint16_t first, uint16_t count, PortReader reader, PortWriter writer);
void port_unregister(uint16_t first, uint16_t count);
