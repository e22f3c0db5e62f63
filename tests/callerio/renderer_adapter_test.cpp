// The renderer on the emulated adapters as machine_start sets them up: it
// finds video memory, the screen's size and the CRT controller through the
// BIOS data area, and moves the adapter's own cursor registers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tester/callerio/renderer.h"

namespace {

void start_machine(const char* video) {
  setenv("SGT_VIDEO", video, 1);
  unsetenv("SGT_SCREEN_DUMP");
  static char name[] = "renderer_adapter_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

uint8_t char_at(int column, int row) {
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
}
uint8_t attribute_at(int column, int row) {
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}
int crt_cursor() { return crtc_register(0x0E) << 8 | crtc_register(0x0F); }

class RendererOnAdapter : public ::testing::TestWithParam<const char*> {};

TEST_P(RendererOnAdapter, SiftgateStartUpDrawsRowsOneTo24) {
  start_machine(GetParam());
  Registers regs;
  regs.ax = 0x0600;  // scroll up, clear: the whole screen blank in 07h
  regs.bx = 0x0700;
  regs.cx = 0x0000;
  regs.dx = 0x184F;
  call_interrupt(0x10, regs);
  for (int column = 1; column <= 80; ++column)
    real_write_byte(video_segment(), static_cast<uint16_t>((24 * 80 + column - 1) * 2), '=');

  renderer_init();
  ASSERT_TRUE(renderer_set_window(0, 1, 1, 80, 24));
  renderer_set_default_attribute(0x07);
  renderer_set_attribute(0x07);
  renderer_set_colour_mode(7);
  renderer_write("\f\e[2;1H\e[1;33;44mSiftGate\e[0m\r\n\e[24;1Hbottom\r\nnext\e[12;40H");

  EXPECT_EQ(char_at(1, 1), 'S');  // row 2 before the scroll
  EXPECT_EQ(attribute_at(1, 1), 0x1E);
  EXPECT_EQ(char_at(1, 23), 'b');  // scrolled up by the line end on row 24
  EXPECT_EQ(char_at(1, 24), 'n');
  EXPECT_EQ(attribute_at(1, 24), 0x07);
  EXPECT_EQ(char_at(1, 25), '=');
  EXPECT_EQ(crt_cursor(), 11 * 80 + 39);
  // The BIOS cursor is the status screen's to keep, not the renderer's.
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaCursorPositions), 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, RendererOnAdapter, ::testing::Values("colour", "mono", "hercules"));

}  // namespace
