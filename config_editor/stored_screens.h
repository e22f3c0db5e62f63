// The six stored screens of SGTCFG in the ScreenImage format (three 16-bit
// little-endian words, width 80, height 25 and data length, then the
// run-length data that draw_image decodes): page 1, page 2 and the help
// header, each in colour and in monochrome. They are made at compile time
// from the readable descriptions in stored_screens.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

enum class StoredScreen { page1, page2, help_header };

struct StoredImage {
  const uint8_t* bytes;  // header and data
  size_t size;           // bytes in all
};

StoredImage stored_screen(StoredScreen screen, bool monochrome);
// draw_image of the stored screen at row 1, column 1.
void draw_stored_screen(StoredScreen screen, bool monochrome);
