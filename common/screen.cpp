// Placeholder until the screen services land.
#include "common/screen.h"

void put_text(const std::string&, int, int, int) {}
void put_text_at_cursor(const std::string&, int) {}
void clear_rect(int, int, int, int, int) {}
void paint_rect(int, int, int, int, int) {}
void draw_box(int, int, int, int, int, int) {}
void save_screen() {}
void restore_screen() {}
void set_cursor(int, int, CursorVisibility) {}
int read_key() { return 0; }
int wait_key() { return 0; }
void stuff_keys(const std::vector<StuffedKey>&) {}
void beep() {}
void console_write(const std::string&) {}
void draw_image(const uint8_t*, size_t, int) {}
int classify_display() { return 3; }
