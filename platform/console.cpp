// Placeholder until the console device lands.
#include "platform/devices.h"

void console_device_write(uint16_t, const uint8_t*, size_t) {}
