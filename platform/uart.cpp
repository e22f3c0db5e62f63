// Placeholder until the UARTs land.
#include "platform/devices.h"

void uart_start() {}
void uart_stop() {}
void uart_poll() {}
