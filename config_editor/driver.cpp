// SGTCFG's driver.
#include "config_editor/driver.h"

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "common/version.h"
#include "config_editor/config_file.h"
#include "config_editor/fields.h"
#include "config_editor/help_viewer.h"
#include "config_editor/line_editor.h"
#include "config_editor/stored_screens.h"
#include "platform/dos_files.h"
#include "platform/host_files.h"

namespace {

constexpr int ConvertFormatLine = 28;
constexpr int ConvertOtherLine = 29;
constexpr int SparePresetLine = 32;  // always "000"
constexpr int SysopNameLine = 33;
// A value is shown up to column 78, inside the frame, however long it was read.
constexpr size_t ShownValueLength = 32;

std::string current_directory() {
  std::string directory;
  dos_get_current_directory(0, &directory);
  return std::string(1, char('A' + dos_get_current_drive())) + ":\\" + directory;
}

// The DOS name of the directory that holds the program's own files: the
// program's data folder share/siftgate beside its bin/ when there is one (an
// installation keeps SGTCFG.HLP there), else the host directory of the
// executable itself (a build tree), seen through the drive table. A program
// that no drive reaches (an installed /usr/bin/sgtcfg beside a board on
// C=/srv/bbs) is taken as one of the system's own programs on drive Z:, where
// an installation puts SGTCFG.HLP too, so that the help is found wherever the
// board lives.
std::string program_directory() {
  const std::string host = host_executable_directory();
  if (host.empty()) return "Z:\\";
  std::string dos;
  const size_t parent = host.find_last_of('/');
  if (parent != std::string::npos && parent > 0 &&
      dos_path_of_host(host.substr(0, parent) + "/share/siftgate", &dos) && file_exists(dos + "\\SGTCFG.HLP"))
    return dos;
  if (dos_path_of_host(host, &dos)) return dos;
  return "Z:\\";
}

// The banner above the introduction (rows 1-3), on a cleared screen.
void draw_title(const ColourScheme& scheme) {
  clear_rect(1, 1, 25, 80, 0x07);
  set_cursor(CursorUnchanged, CursorUnchanged, CursorHidden);
  const std::string title = std::string("SGTCFG ") + SiftGateVersion + "  -  SiftGate Configuration Editor";
  clear_rect(1, 14, 3, 67, scheme.value);
  draw_box(1, 14, 3, 67, 2, scheme.value);
  put_text(title, 2, 14 + (54 - int(title.size())) / 2, scheme.monochrome ? 0x0F : scheme.value);
}

int page_first(int page) { return page == 1 ? Page1First : Page2First; }
int page_count(int page) { return page == 1 ? Page1Count : Page2Count; }
const FieldSpec& page_field(int page, int index) { return FieldTable[size_t(page_first(page) + index)]; }

std::string& line_of(EditorSession& session, int line) { return session.lines[size_t(line - 1)]; }

void show_value(const EditorSession& session, const FieldSpec& field) {
  const std::string& value = session.lines[size_t(field.line - 1)];
  put_text(value.substr(0, ShownValueLength), field.row, ValueColumn, session.scheme.value);
}

void draw_page(const EditorSession& session) {
  draw_stored_screen(session.page == 1 ? StoredScreen::page1 : StoredScreen::page2,
                     session.scheme.monochrome);
  for (int i = 0; i < page_count(session.page); ++i) show_value(session, page_field(session.page, i));
}

// "Convert files other than ZIP/ARJ/LHA" is passed by while the archive
// format is NONE.
bool passed_by(EditorSession& session, const FieldSpec& field) {
  return field.line == ConvertOtherLine && trim_right(line_of(session, ConvertFormatLine)) == "NONE";
}

int step_to(EditorSession& session, int index, int step) {
  const int count = page_count(session.page);
  do {
    index = (index + step + count) % count;
  } while (passed_by(session, page_field(session.page, index)));
  return index;
}

std::string write_error_text(uint16_t error) {
  switch (error) {
    case dos_access_denied:
      return "Access denied: the file or its directory is read-only.";
    case dos_path_not_found:
      return "The directory does not exist.";
    case dos_invalid_drive:
      return "The drive does not exist.";
    case dos_disk_full:
      return "The disk is full.";
    default:
      return "DOS error " + std::to_string(error) + ".";
  }
}

// Tells the operator that SGT.CFG was not written; the save prompt follows.
void show_write_failure(const EditorSession& session, uint16_t error, bool existed) {
  clear_rect(9, 1, 23, 80, 0x0F);
  const std::string lines[] = {" Unable to save " + session.config_path + "! ",
                               " " + write_error_text(error) + " ",
                               existed ? " The old file is unchanged. " : " Nothing was written. "};
  for (int i = 0; i < 3; ++i)
    put_text(lines[i], 10 + 2 * i, centred_column(lines[i].size()), session.scheme.value);
  tone(150, 4);
  set_cursor(15, 1, CursorKeep);
  press_a_key();
}

void put_centred_in_exit_box(const std::string& text, int row, int attribute) {
  constexpr int Left = 24, Width = 32;
  std::string shown = text;
  if (shown.size() > size_t(Width)) shown = "..." + shown.substr(shown.size() - (Width - 3));
  put_text(shown, row, Left + (Width - int(shown.size())) / 2, attribute);
}

}  // namespace

bool monochrome_display(int display_class) {
  return display_class == 1 || display_class == 2 || display_class == 4 || display_class == 6 ||
         display_class == 8;
}

std::string config_path_of_tail(const std::string& command_tail, const std::string& start_directory) {
  const size_t first = command_tail.find_first_not_of(" \t");
  std::string name = first == std::string::npos ? "" : trim_right(command_tail.substr(first));
  if (name.empty()) name = "SGT.CFG";
  if (name.size() >= 2 && name[1] == ':') return name;
  if (name[0] == '\\') return start_directory.substr(0, 2) + name;
  if (!start_directory.empty() && start_directory.back() == '\\') return start_directory + name;
  return start_directory + "\\" + name;
}

void start_editor(EditorSession& session, const std::string& command_tail) {
  // 1. The display class decides the scheme (and the cursor shapes).
  session.display_class = classify_display();
  session.scheme = monochrome_display(session.display_class) ? ColourSchemeMono : ColourSchemeColour;
  session.line_editor.display_class = session.display_class;
  // 2. Where we started, and where the program lives.
  session.start_directory = current_directory();
  session.program_directory = program_directory();
  // 3. The program's banner on a clean screen.
  draw_title(session.scheme);
  // 4. The configuration file's full name.
  session.config_path = config_path_of_tail(command_tail, session.start_directory);
  // 5. Help.
  session.help_text = load_help(session.config_path, session.start_directory, session.program_directory);
  // 6. The file, when there is one.
  if (file_exists(session.config_path)) read_editor_config(session.config_path, session.lines);
  // 7. The two lines that get a value of their own.
  line_of(session, SparePresetLine) = "000";
  line_of(session, SysopNameLine) = trim_right(line_of(session, SysopNameLine));
  // 8. The introduction.
  clear_rect(4, 1, 24, 80, 0x0F);
  show_intro();
  // 9. Page 1.
  session.page = 1;
}

void page_loop(EditorSession& session) {
  draw_page(session);
  int index = 0;
  for (;;) {
    const FieldSpec& field = page_field(session.page, index);
    std::string& text = line_of(session, field.line);
    int key = edit_field(session, field, text);
    while (field.check == FieldCheck::resolution && !resolution_accepted(text)) {
      refuse_resolution();
      key = edit_field(session, field, text);
    }
    if (field.line == ConvertFormatLine) {
      text = trim_right(text);
      if (text == "NONE") {
        line_of(session, ConvertOtherLine) = "N";
        show_value(session, page_field(session.page, index + 1));
      }
    }
    if (key == KeyEsc) return;
    if (key == KeyF2) {
      session.page = 3 - session.page;
      draw_page(session);
      index = 0;
      continue;
    }
    const bool back = key == KeyUp || key == KeyPgUp || key == KeyShiftTab;
    index = step_to(session, index, back ? -1 : 1);
  }
}

SaveAnswer save_prompt(const EditorSession& session) {
  clear_rect(1, 1, 25, 80, 0x0F);
  draw_stored_screen(StoredScreen::help_header, session.scheme.monochrome);
  clear_rect(24, 1, 25, 80, 0x0F);
  set_cursor(12, 7, CursorVisible);
  console_write("\x1b[0;1;33;40m(S)ave the Configuration, (C)ontinue Editing or (A)bort (S/c/a)? ");
  put_text_at_cursor("S", session.scheme.default_answer);
  for (;;) {
    const int key = wait_key();
    if (key < 13) continue;
    const char answer = upper_case_letter(char(key));
    if (answer == 'C') return SaveAnswer::continue_editing;
    if (answer == 'A') return SaveAnswer::abort;
    return SaveAnswer::save;
  }
}

void show_exit_screen(const EditorSession& session, bool saved) {
  clear_rect(5, 1, 24, 80, 0x07);
  const std::string& start = session.start_directory;
  if (start.size() >= 2) dos_set_current_drive(uint8_t(upper_case_letter(start[0]) - 'A'));
  dos_chdir(start);
  draw_box(9, 23, 13, 56, 1, 0x40);
  paint_rect(9, 22, 13, 22, 0x40);
  paint_rect(9, 57, 13, 57, 0x40);
  paint_rect(9, 23, 9, 55, 0x4C);
  paint_rect(10, 23, 13, 23, 0x4C);
  // The rest of the screen goes, the box tells what became of the file.
  clear_rect(1, 1, 4, 80, 0x07);
  clear_rect(25, 1, 25, 80, 0x07);
  clear_rect(10, 24, 12, 55, 0x4F);
  put_centred_in_exit_box(std::string("SGTCFG ") + SiftGateVersion, 10, 0x4E);
  put_centred_in_exit_box(saved ? "Configuration saved to" : "Configuration NOT saved:", 11, 0x4F);
  put_centred_in_exit_box(session.config_path, 12, 0x4F);
  console_write("\x1b[13H\x1b[0m\r\n");
}

void run_editor(EditorSession& session, const std::string& command_tail) {
  start_editor(session, command_tail);
  for (;;) {
    page_loop(session);
    SaveAnswer answer = save_prompt(session);
    while (answer == SaveAnswer::save) {
      const bool existed = file_exists(session.config_path);
      const uint16_t error = write_editor_config(session.config_path, session.lines);
      if (error == dos_ok) {
        show_exit_screen(session, true);
        return;
      }
      show_write_failure(session, error, existed);
      answer = save_prompt(session);
    }
    if (answer == SaveAnswer::abort) {
      show_exit_screen(session, false);
      return;
    }
  }
}
