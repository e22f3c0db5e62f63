// The local ANSI renderer: draws ANSI text into the cells of the text screen
// with its own cursor, window and colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

void renderer_init();
// page, top row, left column, bottom row, right column (1-based); refused when
// outside the screen or inverted.
bool renderer_set_window(int page, int top, int left, int bottom, int right);
void renderer_set_default_attribute(uint8_t attribute);
void renderer_set_attribute(uint8_t attribute);
// Bits of the colour mode: which SGR colour groups are honoured (7 all, 0 none).
void renderer_set_colour_mode(uint8_t mode);
void renderer_set_cursor(int row, int column);
void renderer_get_cursor(int* row /* OUT */, int* column /* OUT */);
void renderer_write(const char* text, size_t length);
inline void renderer_write(const std::string& text) { renderer_write(text.data(), text.size()); }
