// Placeholder until the keyboard lands.
#include "platform/keyboard.h"
#include "platform/devices.h"

void keyboard_start() {}
void keyboard_stop() {}
void keyboard_poll() {}
void keyboard_int16(Registers&) {}
