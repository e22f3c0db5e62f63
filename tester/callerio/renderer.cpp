// Placeholder until the renderer lands.
#include "tester/callerio/renderer.h"

void renderer_init() {}
bool renderer_set_window(int, int, int, int, int) { return true; }
void renderer_set_default_attribute(uint8_t) {}
void renderer_set_attribute(uint8_t) {}
void renderer_set_colour_mode(uint8_t) {}
void renderer_set_cursor(int, int) {}
void renderer_get_cursor(int* column, int* row) { *column = *row = 1; }
void renderer_write(const char*, size_t) {}
