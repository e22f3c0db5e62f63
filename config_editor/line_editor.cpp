// The field line editor: cursor movement, insert and overwrite with their
// cursor shapes, deletion, clearing (Alt+C) and restoring (Alt+R), all on
// the field's own cells.
#include "config_editor/line_editor.h"

#include "common/screen.h"

namespace {

char upper_if(bool upper_case, char c) {
  return upper_case && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string upper_if(bool upper_case, std::string text) {
  for (char& c : text) c = upper_if(upper_case, c);
  return text;
}

// The cell after the last non-blank character; the last cell when that
// character is on it; the first cell when every cell is blank.
int end_position(const std::string& cells) {
  const size_t last = cells.find_last_not_of(' ');
  if (last == std::string::npos) return 0;
  const int width = int(cells.size());
  return int(last) + 1 >= width ? width - 1 : int(last) + 1;
}

void delete_at(std::string& cells, int position) {
  cells.erase(size_t(position), 1);
  cells.push_back(' ');
}

}  // namespace

uint16_t edit_cursor_shape(bool insert, int display_class) {
  if (display_class <= 2) return insert ? 0x060D : 0x0C0D;
  return insert ? 0x0307 : 0x0607;
}

void edit_line(LineEditMemory& memory, std::string& text, int width, int& exit_code, bool upper_case,
               int normal_attribute, int edit_attribute, int row, int column) {
  if (width <= 0) return;
  text.resize(size_t(width), ' ');
  std::string cells;
  if (exit_code == ResumeEditing) {
    // Continue with what the cells hold, where the last call ended.
    cells = read_screen_text(row, column, width);
    cells.resize(size_t(width), ' ');
    if (memory.cursor < 0 || memory.cursor >= width) memory.cursor = 0;
  } else {
    cells = upper_if(upper_case, text);
    memory.cursor = 0;
    memory.insert = false;
    memory.shape_before = cursor_shape();
  }
  const std::string restore_text = upper_if(upper_case, text);
  int& cursor = memory.cursor;
  set_cursor_shape(edit_cursor_shape(memory.insert, memory.display_class));

  int key = 0;
  for (;;) {
    put_text(cells, row, column, edit_attribute);
    set_cursor(row, column + cursor, CursorVisible);
    key = wait_key();
    if (key >= 32 && key <= 255) {
      if (memory.insert) {
        cells.insert(size_t(cursor), 1, ' ');
        cells.resize(size_t(width));
      }
      cells[size_t(cursor)] = upper_if(upper_case, char(key));
      if (cursor == width - 1) break;
      ++cursor;
    } else if (key == KeyBackspace) {
      if (cursor == 0) break;
      --cursor;
      delete_at(cells, cursor);
    } else if (key >= 1 && key <= 31) {
      break;
    } else if (key == KeyLeft) {
      if (cursor == 0) break;
      --cursor;
    } else if (key == KeyRight) {
      if (cursor == width - 1) break;
      ++cursor;
    } else if (key == KeyDel) {
      delete_at(cells, cursor);
    } else if (key == KeyHome) {
      cursor = 0;
    } else if (key == KeyEnd) {
      cursor = end_position(cells);
    } else if (key == KeyAltC) {
      cells.assign(size_t(width), ' ');
      cursor = 0;
    } else if (key == KeyAltR) {
      cells = restore_text;
    } else if (key == KeyIns) {
      memory.insert = !memory.insert;
      set_cursor_shape(edit_cursor_shape(memory.insert, memory.display_class));
    } else if (key < 0) {
      break;
    }
    // A key with neither character nor scan code (0) does nothing.
  }
  put_text(cells, row, column, edit_attribute);
  exit_code = key;
  text = read_screen_text(row, column, width);
  paint_rect(row, column, row, column + width - 1, normal_attribute);
  set_cursor_shape(memory.shape_before);
}
