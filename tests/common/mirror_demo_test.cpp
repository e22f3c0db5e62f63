// Not run by the unit tests (disabled): the program that
// tests/e2e/test_mirror.py runs in tmux to see the host terminal mirror show
// what video memory holds, and terminal keys arrive as PC key codes. Run it
// with --gtest_also_run_disabled_tests --gtest_filter=MirrorDemo.*
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "platform/machine.h"

TEST(MirrorDemo, DISABLED_ShowsVideoMemoryAndKeys) {
  static char name[] = "mirror_demo";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
  clear_rect(1, 1, 25, 80, 0x07);
  put_text("Mirror check", 1, 1, 0x1E);
  draw_box(3, 5, 7, 40, 2, 0x4F);
  put_text("\x80\x81\x82 \xB0\xB1\xB2 \x01\x02", 5, 7, 0x0A);
  put_text("last", 25, 77, 0x70);
  set_cursor(10, 20, CursorVisible);
  for (;;) {
    const int key = wait_key();
    put_text("Key " + std::to_string(key) + "    ", 12, 1, 0x0F);
    if (key == 'q') break;
    if (key == 'h') set_cursor(CursorUnchanged, CursorUnchanged, CursorHidden);
    if (key == 'c') console_write("\x1b[15;3H\x1b[1;31mPress a Key...\x1b[0m");
  }
  dos_terminate(0);
}
