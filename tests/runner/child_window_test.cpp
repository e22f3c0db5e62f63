// The child-output window hook and the exit-code catcher, driven through their
// vectors as a child's console output and termination reach them.
#include "tester/runner/child_window.h"

#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "tester/runner/exit_code_catcher.h"
#include "tests/support/exec_board.h"

namespace {

constexpr uint8_t Background = 0x17;

uint8_t cell_char(int row, int column) {  // 1-based
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
}
uint8_t cell_attribute(int row, int column) {
  return real_read_byte(video_segment(), static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}

std::string row_text(int row, int first, int last) {
  std::string text;
  for (int c = first; c <= last; ++c) text += static_cast<char>(cell_char(row, c));
  return text;
}

void fill_screen() {
  Registers regs;
  regs.ax = 0x0003;  // mode 3 clears the screen and homes the cursor
  call_interrupt(0x10, regs);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const uint16_t offset = static_cast<uint16_t>(((r - 1) * 80 + c - 1) * 2);
      real_write_byte(video_segment(), offset, 'x');
      real_write_byte(video_segment(), static_cast<uint16_t>(offset + 1), Background);
    }
}

void console(const std::string& text) {
  for (char c : text) {
    Registers regs;
    regs.ax = static_cast<uint8_t>(c);
    call_interrupt(0x29, regs);
  }
}

void cursor(int* row, int* column) {  // 0-based, page 0
  Registers regs;
  regs.ax = 0x0300;
  call_interrupt(0x10, regs);
  *row = reg_high(regs.dx);
  *column = reg_low(regs.dx);
}

void set_cursor(int row, int column) {
  Registers regs;
  regs.ax = 0x0200;
  regs.dx = make_word(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  call_interrupt(0x10, regs);
}

// Everything outside rows 19-24, columns 2-79 still shows the background.
void expect_outside_untouched() {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (r >= 19 && r <= 24 && c >= 2 && c <= 79) continue;
      ASSERT_EQ(cell_char(r, c), 'x') << "row " << r << " column " << c;
      ASSERT_EQ(cell_attribute(r, c), Background) << "row " << r << " column " << c;
    }
}

struct Window {
  Window() { open_child_window(19, 2, 24, 79, 0x0E); }
  ~Window() { close_child_window(); }
};

}  // namespace

TEST(ChildWindow, OpeningClearsTheWindowAndHomesTheCursor) {
  exec_board::start_machine_once();
  fill_screen();
  const InterruptHandler before = get_vector(0x29);
  {
    Window window;
    ASSERT_TRUE(child_window_open());
    EXPECT_NE(get_vector(0x29), before);
    for (int r = 19; r <= 24; ++r)
      for (int c = 2; c <= 79; ++c) {
        ASSERT_EQ(cell_char(r, c), ' ');
        ASSERT_EQ(cell_attribute(r, c), 0x0E);
      }
    expect_outside_untouched();
    int row, column;
    cursor(&row, &column);
    EXPECT_EQ(row, 18);
    EXPECT_EQ(column, 1);
    // A second open while installed changes nothing.
    const InterruptHandler hook = get_vector(0x29);
    open_child_window(1, 1, 10, 10, 0x70);
    EXPECT_EQ(get_vector(0x29), hook);
  }
  EXPECT_FALSE(child_window_open());
  EXPECT_EQ(get_vector(0x29), before);
}

TEST(ChildWindow, ManyLinesScrollOnlyTheWindow) {
  exec_board::start_machine_once();
  fill_screen();
  Window window;
  for (int i = 1; i <= 10; ++i) console("line " + std::to_string(i) + "\r\n");
  console("last");
  expect_outside_untouched();
  // Lines 6-10 and the unfinished one fill the six rows.
  for (int i = 6; i <= 10; ++i) {
    const std::string expected = "line " + std::to_string(i);
    EXPECT_EQ(row_text(19 + i - 6, 2, 1 + int(expected.size())), expected);
  }
  EXPECT_EQ(row_text(24, 2, 5), "last");
  EXPECT_EQ(cell_attribute(24, 2), 0x0E);
}

TEST(ChildWindow, LongLinesContinueAtColumnTwo) {
  exec_board::start_machine_once();
  fill_screen();
  Window window;
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('A' + i % 26);
  console(line + "\r\n" + line);
  expect_outside_untouched();
  EXPECT_EQ(row_text(19, 2, 79), line.substr(0, 78));
  EXPECT_EQ(row_text(20, 2, 23), line.substr(78));
  EXPECT_EQ(row_text(21, 2, 79), line.substr(0, 78));
  EXPECT_EQ(row_text(22, 2, 23), line.substr(78));
  // A bare line feed at the bottom row does not scroll the whole screen.
  console("\n\n\n\n\n\n\n\nend");
  expect_outside_untouched();
  EXPECT_EQ(row_text(24, 2, 4), "end");
}

TEST(ChildWindow, CursorOutsideTheWindowIsBroughtIn) {
  exec_board::start_machine_once();
  fill_screen();
  Window window;
  set_cursor(2, 40);  // above the window
  console("A");
  EXPECT_EQ(cell_char(19, 2), 'A');
  set_cursor(20, 0);  // left of it
  console("B");
  EXPECT_EQ(cell_char(21, 2), 'B');
  set_cursor(20, 79);  // right of it: next row
  console("C");
  EXPECT_EQ(cell_char(22, 2), 'C');
  expect_outside_untouched();
}

TEST(ChildWindow, EmptyOrInvertedRectangleInstallsNothing) {
  exec_board::start_machine_once();
  fill_screen();
  const InterruptHandler before = get_vector(0x29);
  for (auto [t, l, b, r] : {std::array{24, 2, 19, 79}, std::array{19, 79, 24, 2}, std::array{19, 2, 19, 79},
                            std::array{30, 2, 40, 79}}) {
    open_child_window(t, l, b, r, 0x0E);
    EXPECT_FALSE(child_window_open()) << t << "," << l << "," << b << "," << r;
    EXPECT_EQ(get_vector(0x29), before);
  }
  expect_outside_untouched();
  // Corners beyond the screen are clamped to it.
  open_child_window(0, -5, 99, 200, 0x0E);
  EXPECT_TRUE(child_window_open());
  EXPECT_EQ(cell_attribute(1, 1), 0x0E);
  EXPECT_EQ(cell_attribute(25, 80), 0x0E);
  close_child_window();
}

namespace {

std::vector<uint16_t> calls_seen;
void previous_dos(Registers& regs) { calls_seen.push_back(regs.ax); }

void dos_call(uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  call_interrupt(0x21, regs);
}

}  // namespace

TEST(ExitCodeCatcher, CatchesTheFirstTerminationThenRemovesItself) {
  exec_board::start_machine_once();
  const InterruptHandler saved = get_vector(0x21);
  set_vector(0x21, previous_dos);
  calls_seen.clear();
  arm_exit_code_catcher();
  EXPECT_TRUE(exit_code_catcher_armed());
  arm_exit_code_catcher();  // already installed: not hooked twice
  dos_call(0x3000);
  dos_call(0x4C07);  // the program the shell ran
  EXPECT_EQ(caught_exit_code(), 7);
  EXPECT_FALSE(exit_code_catcher_armed());
  EXPECT_EQ(get_vector(0x21), previous_dos);
  dos_call(0x4C00);  // the shell ending after it
  EXPECT_EQ(caught_exit_code(), 7);
  // Every call went on to the previous handler unchanged.
  EXPECT_EQ(calls_seen, (std::vector<uint16_t>{0x3000, 0x4C07, 0x4C00}));
  // The code is kept until the next termination after arming.
  arm_exit_code_catcher();
  EXPECT_EQ(caught_exit_code(), 7);
  dos_call(0x4CFF);
  EXPECT_EQ(caught_exit_code(), 255);
  set_vector(0x21, saved);
}
