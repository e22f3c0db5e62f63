// The help viewer over SGTCFG.HLP, the introduction and "Press a Key...".
#include "config_editor/help_viewer.h"

#include <algorithm>

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "config_editor/stored_screens.h"
#include "platform/dos_files.h"

namespace {

constexpr int FrameTop = 10;
constexpr int FrameLeft = 2;
constexpr int FrameRight = 79;
constexpr int TextColumn = 3;
constexpr size_t ShortLine = 5;  // lines this short show as empty

std::string directory_part(const std::string& path) {
  const int last = last_position(path, "\\");
  return last == 0 ? "" : path.substr(0, size_t(last));
}

std::string in_directory(const std::string& directory, const char* name) {
  if (directory.empty() || directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

std::string read_whole_file(const std::string& path, bool* opened /* OUT */) {
  std::string text;
  *opened = false;
  const int32_t size = file_size(path);
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) != dos_ok) return text;
  *opened = true;
  const size_t wanted = size < 0 ? 0 : std::min(size_t(size), MaxHelpTextSize);
  text.resize(wanted);
  size_t done = 0;
  while (done < wanted) {
    const uint16_t chunk = uint16_t(std::min<size_t>(wanted - done, 0x8000));
    uint16_t got = 0;
    if (dos_read(handle, &text[done], chunk, &got) != dos_ok || got == 0) break;
    done += got;
  }
  text.resize(done);
  dos_close(handle);
  return text;
}

}  // namespace

HelpSection find_help_section(const std::string& help_text, int item) {
  HelpSection section;
  const size_t match = help_text.find("ITEM " + std::to_string(item));
  if (match == std::string::npos) return section;
  const size_t comma = help_text.find(',', match);
  if (comma == std::string::npos) return section;
  section.found = true;
  const int32_t count = parse_number(help_text.substr(comma + 1, 4));
  section.count = count < 0 ? 0 : int(count);
  size_t line_start = help_text.find("\r\n", comma);
  line_start = line_start == std::string::npos ? help_text.size() : line_start + 2;
  const int shown = std::min(section.count, MaxHelpLines);
  for (int i = 0; i < shown; ++i) {
    size_t line_end = help_text.find("\r\n", line_start);
    if (line_end == std::string::npos) line_end = help_text.size();
    section.lines.push_back(help_text.substr(line_start, std::min(line_end - line_start, MaxHelpLineLength)));
    line_start = line_end == help_text.size() ? line_end : line_end + 2;
  }
  return section;
}

std::string load_help(const std::string& config_path, const std::string& start_directory,
                      const std::string& program_directory) {
  std::string chosen = directory_part(config_path) + HelpFileName;
  if (!file_exists(chosen)) {
    chosen = in_directory(start_directory, HelpFileName);
    if (!file_exists(chosen) && !program_directory.empty())
      chosen = in_directory(program_directory, HelpFileName);
  }
  bool opened = false;
  std::string text = read_whole_file(chosen, &opened);
  if (!opened) beep();
  return text;
}

void draw_help_section(const HelpSection& section, const ColourScheme& scheme) {
  const int shown = std::min(section.count, MaxHelpLines);
  draw_box(FrameTop, FrameLeft, FrameTop + shown + 1, FrameRight, 4, scheme.value);
  for (int i = 0; i < int(section.lines.size()); ++i) {
    const std::string& line = section.lines[size_t(i)];
    if (line.size() > ShortLine) put_text(line, FrameTop + 1 + i, TextColumn, scheme.value);
  }
  paint_rect(FrameTop + 1, TextColumn, FrameTop + shown, FrameRight - 1, scheme.help_text);
}

void show_help(const EditorSession& session, int item) {
  draw_stored_screen(StoredScreen::help_header, session.scheme.monochrome);
  set_cursor(CursorUnchanged, CursorUnchanged, CursorHidden);
  const HelpSection section = find_help_section(session.help_text, item);
  if (!section.found) return;
  draw_help_section(section, session.scheme);
  wait_key();
  set_cursor(CursorUnchanged, CursorUnchanged, CursorVisible);
}

void show_intro() {
  put_text("   This configuration utility is designed to assist you in easily configuring", 8, 1, 0x0E);
  put_text("   'SiftGate' for  use  as an  in-depth  upload  file  verification  utility.", 9, 1, 0x0E);
  put_text("   You will be asked to answer questions  regarding directory paths  and  the", 11, 1, 0x0F);
  put_text("   location of specific files.  This utility  `ASSUMES'  you have significant", 12, 1, 0x0F);
  put_text("   experience with DOS.", 13, 1, 0x0F);
  set_cursor(14, 1, CursorKeep);
  press_a_key();
}

void press_a_key() {
  set_cursor(cursor_row() + 2, 33, CursorVisible);
  console_write("\x1b[1;31mPress a Key...");
  wait_key();
  clear_rect(5, 1, 24, 80, 0x0F);
}
