// The child-output window: a hook on the console-output vector (interrupt 29h)
// that keeps a child's DOS console output inside a rectangle of the screen,
// scrolling only that rectangle.
#pragma once
#include <cstdint>

// Installs the hook for the rectangle (1-based, inclusive) in the attribute:
// reads the screen's size and active page from the BIOS (mode 7 counts as
// 80 x 25, page 0), clamps the corners to the screen, clears the window and puts
// the cursor at its top-left corner. Does nothing when a window is installed
// already, or when the rectangle is empty or inverted (the child's output then
// goes wherever the BIOS cursor is).
void open_child_window(int top, int left, int bottom, int right, int attribute);
// Puts the saved console-output vector back; the window's contents stay.
void close_child_window();
// True while the hook is installed.
bool child_window_open();
