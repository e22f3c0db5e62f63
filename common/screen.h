// Text screen services shared by SIFTGATE and SGTCFG: cells of the 80 x 25 text
// screen written straight into (and read from) video memory, the saved screen,
// the cursor, keys without echo, the stored-screen decoder and the display
// classification.
// Rows and columns are 1-based.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Attribute 255 given to put_text, put_text_at_cursor or clear_rect keeps each
// cell's attribute.
constexpr int KeepAttribute = 255;

void put_text(const std::string& text, int row, int column, int attribute);
void put_text_at_cursor(const std::string& text, int attribute);
void clear_rect(int top, int left, int bottom, int right, int attribute);
void paint_rect(int top, int left, int bottom, int right, int attribute);
// style 1 single, 2 double, 3 double horizontal, 4 double vertical; any other
// value is the character of every frame cell. The inside is not touched.
void draw_box(int top, int left, int bottom, int right, int style, int attribute);
// length characters (no attributes) of the displayed page, from (row, column),
// continuing on the next row past the last column; read straight from video
// memory.
std::string read_screen_text(int row, int column, int length);

void save_screen();
void restore_screen();

constexpr int CursorUnchanged = -1;
enum CursorVisibility { CursorHidden = 0, CursorVisible = 1, CursorKeep = 2 };
void set_cursor(int row, int column, CursorVisibility visibility);
// The cursor's row and column (1-based) on the displayed page.
int cursor_row();
int cursor_column();
// The cursor's shape as the BIOS keeps it: the first scan line in the high
// byte (bit 5 hides the cursor), the last in the low byte.
uint16_t cursor_shape();
void set_cursor_shape(uint16_t shape);

// Key codes: the character code, or minus the scan code of an extended key (F1
// -59, Up -72, ...). read_key gives 0 when no key is waiting.
int read_key();
int wait_key();
// One key for stuff_keys: {character, 0} or {0, scan code} for an extended key.
struct StuffedKey {
  uint8_t character;
  uint8_t scan_code;
};
void stuff_keys(const std::vector<StuffedKey>& keys);

void beep();
void console_write(const std::string& text);

// A stored screen: three 16-bit little-endian words (width, height, data
// length) and the run-length data. start_offset counts cells: 0 is row 1,
// column 1, 80 row 2, column 1. Cells the data would put off the screen are
// dropped; a data length beyond image_size is cut to what is there. In a video
// mode other than 2, 3 and 7 it writes "Unsupported Video Mode" and CR LF to
// standard output and draws nothing.
void draw_image(const uint8_t* image, size_t image_size, int start_offset);

// The display class (1-11; 1, 2, 4, 6 and 8 are monochrome, 2 and lower have
// 14-line character cells). Each call probes the adapter again (on a
// monochrome CRT port that is 32768 status reads); callers keep the result.
int classify_display();
