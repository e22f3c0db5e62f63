// The field line editor: one field of the form edited in place on the screen,
// a fixed number of cells on one row. Ends on any key it does not handle
// itself and gives back that key's code.
#pragma once
#include <cstdint>
#include <string>

#include "config_editor/editor_session.h"

// Key codes the editor's callers act on (a character's code, or minus the
// scan code of an extended key).
constexpr int KeyEsc = 27, KeyEnter = 13, KeyTab = 9, KeyBackspace = 8;
constexpr int KeyF1 = -59, KeyF2 = -60, KeyUp = -72, KeyPgUp = -73, KeyLeft = -75, KeyRight = -77,
              KeyDown = -80, KeyPgDn = -81, KeyShiftTab = -15, KeyHome = -71, KeyEnd = -79, KeyIns = -82,
              KeyDel = -83, KeyAltC = -46, KeyAltR = -19;

// The exit code value that asks for resume mode.
constexpr int ResumeEditing = 1;

// The cursor shape of a mode (first scan line << 8 | last): an underline for
// overwrite, a half-height block for insert; displays of class 2 and lower
// have 14-line character cells, all others 8-line cells.
uint16_t edit_cursor_shape(bool insert, int display_class);

// Edits text (exactly width characters) at (row, column). exit_code: in, 1
// resumes the previous call (same cells, cursor and mode); out, the key that
// ended editing. With upper_case, letters a-z are shown and entered as A-Z.
// The field has edit_attribute while it is edited and normal_attribute after.
// The text is read back from the cells at the end, blanks included.
void edit_line(LineEditMemory& memory /* IN/OUT */, std::string& text /* IN/OUT */, int width,
               int& exit_code /* IN/OUT */, bool upper_case, int normal_attribute, int edit_attribute,
               int row, int column);
