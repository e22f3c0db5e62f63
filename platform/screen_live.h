// SGT_SCREEN_LIVE: the displayed screen published to a host file whenever the
// host is brought up to date (before every wait and at exit), so that a
// program standing between this one and another screen (sgtbridge and the
// emulator it serves) shows the pass as it goes. The file is replaced whole
// (written under a temporary name, then renamed) and only when something
// changed: 4000 bytes of characters and attributes, the cursor row and
// column (25 and 0 when the cursor is hidden).
#pragma once
#include <cstdint>

// The file: the cells, then the cursor's row and column.
constexpr int ScreenLiveCellBytes = 80 * 25 * 2;
constexpr int ScreenLiveFrameBytes = ScreenLiveCellBytes + 2;

// True when SGT_SCREEN_LIVE names a file (read once).
bool screen_live_wanted();

// Publishes the 80 x 25 cells and the cursor (row -1: hidden) when they
// differ from what was published last.
void screen_live_publish(const uint8_t* cells, int cursor_row, int cursor_column);
