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
// path is created, failures of single levels ignored. Returns false when the
// directory is not there afterwards (a drive the table does not map, a file
// of that name, a level that could not be made); a box has then said so and
// why, and the field is edited again.
bool ensure_directory(const EditorSession& session, const std::string& path);
// Why no directory can be made at the path, or "" when nothing stands in the
// way yet: a drive the table does not map, a file of that name.
std::string directory_problem(const std::string& path);
bool is_directory(const std::string& path);
// Creates every level of the path, from the left; each failure (the level
// exists, or is only a drive) is ignored.
void create_directory_levels(const std::string& path);

// The oldest-date rule outside the form: empty, or YYYYMM with a month from
// 01 to 12. (The form, like the original editor, takes any six characters.)
bool oldest_date_accepted(const std::string& text);
// The words for a value holding a control character (CR, LF, Tab, ...), which
// would split or break a line of SGT.CFG; "" when it holds none.
std::string control_character_refusal(const std::string& text);

// The resolution field's rule: empty, or exactly two letters x (either case),
// as in 640x480x256.
bool resolution_accepted(const std::string& text);
// The answer to a refused resolution: three tones and the F1 key queued, so
// that the field's help comes up when the field is edited again.
void refuse_resolution();

// A value given outside the form (sgtcfg --set): trailing blanks removed,
// upper-cased where the field is, the backslash rule applied, as leaving the
// field would keep it. Returns the words the form would show for a value it
// refuses (too long for the field, a directory not of the form C:\WORKDIR, a
// GIF resolution without its two x), or for a value the form would take but
// no pass can use (a control character, an oldest date that is not YYYYMM),
// or "" when the value is accepted.
std::string accept_field_value(const FieldSpec& field, std::string& text /* IN/OUT */);

// The position at which a box line of that length is centred on the 80
// columns; a line too long for the screen starts at column 1.
int centred_column(size_t length);
