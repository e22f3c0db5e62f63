// The local ANSI renderer: interprets the text that SIFTGATE shows (the same
// ANSI text the caller gets) and writes its characters and attributes straight
// into text-mode video memory, inside its own output window, with its own
// cursor and colours. The visible cursor follows through the CRT controller.
//
// Positions given to and taken from these procedures are 1-based; the window's
// are screen columns and rows, the cursor's are relative to the window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Colour mode bits (renderer_set_colour_mode; only these three count).
constexpr uint8_t ColourModeHonourSgr = 0x01;  // SGR and renderer_set_attribute take effect
constexpr uint8_t ColourModeDefaultColours =
    0x02;  // after SGR: foreground 7 and background 0 become the defaults
constexpr uint8_t ColourModeBrightenClash =
    0x04;  // after SGR: background equal to foreground makes it bright

// Reads the CRT controller port and the video mode from the BIOS data area;
// the window becomes the whole screen of the displayed page; current and
// default attribute 07h; colour mode 1; parser back to plain text.
void renderer_init();

// The output window on a video page, screen columns and rows 1-based and
// inclusive. page -1 is the displayed page; left -1 makes the window the whole
// screen (the other bounds are then not looked at). Returns false, and changes
// nothing, when the window is inverted or lies beyond the screen. On success
// the cursor and the saved cursor go to the window's top-left corner.
bool renderer_set_window(int page, int left, int top, int right, int bottom);

// The attribute restored by SGR 0 and by a form feed.
void renderer_set_default_attribute(uint8_t attribute);
// The attribute of the next characters, through the colour-mode rules; ignored
// unless colour-mode bit 0 is set.
void renderer_set_attribute(uint8_t attribute);
void renderer_set_colour_mode(uint8_t mode);

// The cursor, 1-based within the window; a position outside it is ignored.
void renderer_set_cursor(int column, int row);
void renderer_get_cursor(int* column /* OUT */, int* row /* OUT */);

// Interprets the text character by character. An escape sequence may be split
// across calls: the parser's state carries over.
void renderer_write(const char* text, size_t length);
inline void renderer_write(const std::string& text) { renderer_write(text.data(), text.size()); }
