// The field rules of the form: widths, upper case, backslashes, the four
// checks with their boxes and tones, and ensure_directory.
#include "config_editor/fields.h"

#include "common/file_helpers.h"
#include "common/screen.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "config_editor/help_viewer.h"
#include "config_editor/line_editor.h"
#include "platform/dos_files.h"

namespace {

constexpr int MinimumDirectoryLength = 5;  // "C:\AB"
constexpr int WarningTone = 150;           // Hz, for 4 ticks
constexpr int OldestDateLine = 19;         // YYYYMM

// The screen behind a message box: rows 9-23 cleared with 0Fh.
void open_box() {
  save_screen();
  clear_rect(9, 1, 23, 80, 0x0F);
}

void box_line(const std::string& text, int row, const ColourScheme& scheme) {
  put_text(text, row, centred_column(text.size()), scheme.value);
}

void show_directory_error(const EditorSession& session, const std::string& text) {
  open_box();
  box_line(" The WORK Directory (" + text + ") MUST be at least 5 characters in length! ", 10,
           session.scheme);
  box_line(" The WORK directory name MUST be in the format 'C:\\WORKDIR' ", 12, session.scheme);
  tone(WarningTone, 4);
  set_cursor(13, 1, CursorKeep);
  press_a_key();
  restore_screen();
}

void show_missing_file_warning(const EditorSession& session, const std::string& text) {
  open_box();
  box_line(" Warning!  '" + text + "' not located! ", 10, session.scheme);
  set_cursor(13, 1, CursorKeep);
  tone(WarningTone, 4);
  press_a_key();
  restore_screen();
}

// A directory that could not be made: the path, then the reason, until a key.
void show_uncreated_directory(const EditorSession& session, const std::string& path, const std::string& why) {
  open_box();
  box_line(" " + path + " could not be created! ", 10, session.scheme);
  box_line(" " + why + " ", 12, session.scheme);
  tone(WarningTone, 4);
  set_cursor(13, 1, CursorKeep);
  press_a_key();
  restore_screen();
}

void apply_backslash_rule(const FieldSpec& field, std::string& text) {
  if (text.empty()) return;
  if (field.backslash == BackslashRule::append) {
    if (text.back() != '\\') text += '\\';
  } else if (text.back() == '\\') {
    text.pop_back();
  }
}

void fit_to_width(std::string& text, int width) {
  text = trim_right(text);
  text.resize(size_t(width), ' ');
}

}  // namespace

std::string control_character_refusal(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F)
      return "the value holds a control character (code " + std::to_string(int(c)) +
             "); a line of SGT.CFG is one line of text";
  return "";
}

std::string directory_problem(const std::string& path) {
  const char letter = path.empty() ? '?' : upper_case_letter(path[0]);
  std::string root;
  if (path.size() < 2 || path[1] != ':' ||
      dos_host_path(path.substr(0, 2) + "\\", &root) == dos_invalid_drive)
    return std::string("drive ") + letter + ": is not in the drive table (SGT_DRIVES)";
  uint16_t attributes = 0;
  if (dos_get_attributes(path, &attributes) == dos_ok && !(attributes & AttrDirectory))
    return "a file of that name is there, not a directory";
  return "";
}

bool is_directory(const std::string& path) {
  uint16_t attributes = 0;
  return dos_get_attributes(path, &attributes) == dos_ok && (attributes & AttrDirectory) != 0;
}

std::string accept_field_value(const FieldSpec& field, std::string& text) {
  if (std::string refusal = control_character_refusal(text); !refusal.empty()) return refusal;
  text = trim_right(text);
  if (field.upper_case()) text = upper_case(text);
  if (text.size() > size_t(field.width))
    return "the value is longer than the field's " + std::to_string(field.width) + " characters";
  apply_backslash_rule(field, text);
  switch (field.check) {
    case FieldCheck::drive_directory:
      if (text.size() < MinimumDirectoryLength || text[1] != ':')
        return "The WORK Directory (" + text +
               ") MUST be at least 5 characters in length! The WORK directory name MUST be in the format "
               "'C:\\WORKDIR'";
      break;
    case FieldCheck::resolution:
      if (!resolution_accepted(text))
        return "a minimum GIF resolution is empty or has two x, as in 640x480x256";
      break;
    case FieldCheck::none:
      if (field.line == OldestDateLine && !oldest_date_accepted(text))
        return "the oldest file date is empty or six digits YYYYMM with a month from 01 to 12, as 199207 "
               "for July 1992";
      break;
    case FieldCheck::program_directory:
    case FieldCheck::file_present:
      break;
  }
  return "";
}

int centred_column(size_t length) {
  // Lines of 80 characters or more (a long directory name in the error box)
  // start at column 1 and run on into the next row.
  const int column = (80 - int(length)) / 2;
  return column < 1 ? 1 : column;
}

bool oldest_date_accepted(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() != 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  return month >= 1 && month <= 12;
}

bool resolution_accepted(const std::string& text) {
  if (text.empty()) return true;
  int letters = 0;
  for (char c : text)
    if (c == 'x' || c == 'X') ++letters;
  return letters == 2;
}

void refuse_resolution() {
  tone(450, 3);
  tone(250, 2);
  tone(80, 2);
  stuff_keys({{0, uint8_t(-KeyF1)}});
}

bool ensure_directory(const EditorSession& session, const std::string& path) {
  if (path.size() < 4) return true;
  // A drive the table does not map can hold no directory: saying "Created!"
  // there would tell the operator of a directory that will never be.
  if (const std::string problem = directory_problem(path); !problem.empty()) {
    show_uncreated_directory(session, path, problem);
    return false;
  }
  const char letter = upper_case_letter(path[0]);
  if (letter >= 'A' && letter <= 'Z') dos_set_current_drive(uint8_t(letter - 'A'));
  if (dos_chdir(path) == dos_ok) return true;

  save_screen();
  clear_rect(9, 1, 23, 80, 0x0F);
  put_text(" " + path + " Created! ", 12, centred_column(path.size() + 11), session.scheme.value);
  tone(WarningTone, 4);
  pause_ticks(27);
  create_directory_levels(path);
  restore_screen();
  if (is_directory(path)) return true;
  show_uncreated_directory(session, path, "check the name and the permissions of the directory above it");
  return false;
}

void create_directory_levels(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\' && i > 0) dos_mkdir(path.substr(0, i));
  dos_mkdir(path);
}

int edit_field(EditorSession& session, const FieldSpec& field, std::string& text) {
  for (;;) {
    fit_to_width(text, field.width);
    int key = 0;
    edit_line(session.line_editor, text, field.width, key, field.upper_case(), session.scheme.value,
              session.scheme.edit, field.row, ValueColumn);
    while (key == KeyF1) {
      save_screen();
      clear_rect(1, 1, 25, 80, 0x07);
      show_help(session, field.item);
      restore_screen();
      key = ResumeEditing;
      edit_line(session.line_editor, text, field.width, key, field.upper_case(), session.scheme.value,
                session.scheme.edit, field.row, ValueColumn);
    }
    text = trim_right(text);
    if (key == KeyEsc) return key;
    apply_backslash_rule(field, text);
    // The field shows the value as it is kept (a backslash added or removed).
    std::string shown = text;
    shown.resize(size_t(field.width), ' ');
    put_text(shown, field.row, ValueColumn, session.scheme.value);
    switch (field.check) {
      case FieldCheck::none:
      case FieldCheck::resolution:  // the driver applies it, whatever the key
        break;
      case FieldCheck::drive_directory:
        if (text.size() < MinimumDirectoryLength || text[1] != ':') {
          show_directory_error(session, text);
          continue;
        }
        if (!ensure_directory(session, text)) continue;
        break;
      case FieldCheck::program_directory:
        if (!ensure_directory(session, text.empty() ? text : text.substr(0, text.size() - 1))) continue;
        break;
      case FieldCheck::file_present:
        if (!text.empty() && !file_exists(text)) show_missing_file_warning(session, text);
        break;
    }
    return key;
  }
}
