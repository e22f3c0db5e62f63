// Editing one field of the form: the value prepared to the field's width, the
// line editor, help on F1, the backslash rule and the field's check, with the
// creation of missing directories.
#pragma once
#include <string>

#include "config_editor/editor_session.h"
#include "config_editor/field_table.h"

// Edits the line's text in place and gives back the key that ended editing
// (never F1: help is shown and editing resumes). Esc returns at once, without
// the backslash rule or the check; a directory field refused by its check is
// edited again.
int edit_field(EditorSession& session, const FieldSpec& field, std::string& text /* IN/OUT */);

// Makes sure the directory exists: a path of fewer than 4 characters is left
// alone; a directory that can be made current on its drive exists (and stays
// current there); otherwise a box tells the operator, and every level of the
// path is created, failures ignored.
void ensure_directory(const EditorSession& session, const std::string& path);

// The resolution field's rule: empty, or exactly two letters x (either case),
// as in 640x480x256.
bool resolution_accepted(const std::string& text);
// The answer to a refused resolution: three tones and the F1 key queued, so
// that the field's help comes up when the field is edited again.
void refuse_resolution();

// The position at which a box line of that length is centred on the 80
// columns; a line too long for the screen starts at column 1.
int centred_column(size_t length);
