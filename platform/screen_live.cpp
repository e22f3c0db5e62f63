// The live copy of the local screen for a program that shows it elsewhere
// (sgtbridge, for SIFTGATE.COM inside a DOS emulator): SGT_SCREEN_LIVE.
#include "platform/screen_live.h"

#include <cstring>
#include <string>

#include "platform/host_outputs.h"
#include "platform/host_process.h"

namespace {

bool looked = false;
std::string path;
bool published = false;
uint8_t last[ScreenLiveFrameBytes];

}  // namespace

bool screen_live_wanted() {
  if (!looked) {
    looked = true;
    if (const char* setting = host_setting("SGT_SCREEN_LIVE")) path = setting;
  }
  return !path.empty();
}

void screen_live_publish(const uint8_t* cells, int cursor_row, int cursor_column) {
  if (!screen_live_wanted()) return;
  uint8_t frame[ScreenLiveFrameBytes];
  std::memcpy(frame, cells, ScreenLiveCellBytes);
  const bool hidden = cursor_row < 0 || cursor_row >= 25;
  frame[ScreenLiveCellBytes] = static_cast<uint8_t>(hidden ? 25 : cursor_row);
  frame[ScreenLiveCellBytes + 1] = static_cast<uint8_t>(hidden ? 0 : cursor_column);
  if (published && std::memcmp(frame, last, sizeof frame) == 0) return;
  // A reader opening the file sees the last frame or this one, never half.
  if (!host_write_whole_file(path, std::string(reinterpret_cast<const char*>(frame), sizeof frame))) return;
  std::memcpy(last, frame, sizeof frame);
  published = true;
}
