// Emulates the I/O bus: each port reaches the device registered at it; an
// empty port reads FFh and ignores writes.
#include "platform/ports.h"

#include <array>

#include "platform/devices.h"

namespace {

std::array<PortReader, 0x10000> readers{};
std::array<PortWriter, 0x10000> writers{};

}  // namespace

uint8_t port_in(uint16_t port) {
  machine_port_touch();
  return readers[port] ? readers[port](port) : 0xFF;
}

void port_out(uint16_t port, uint8_t value) {
  if (writers[port]) writers[port](port, value);
  machine_port_touch();
}

void port_out_word(uint16_t port, uint16_t value) {
  const uint16_t next = static_cast<uint16_t>(port + 1);
  if (writers[port]) writers[port](port, static_cast<uint8_t>(value));
  if (writers[next]) writers[next](next, static_cast<uint8_t>(value >> 8));
  machine_port_touch();
}

void port_register(uint16_t first, uint16_t count, PortReader reader, PortWriter writer) {
  for (uint32_t p = first; p < uint32_t(first) + count && p < 0x10000; ++p) {
    readers[p] = reader;
    writers[p] = writer;
  }
}

void port_unregister(uint16_t first, uint16_t count) { port_register(first, count, nullptr, nullptr); }
