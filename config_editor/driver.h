// SGTCFG's driver: start-up, the page loop over the two pages of the form,
// the save prompt, writing SGT.CFG and the exit screen. Owns the
// EditorSession of the run (editor_session.h gives its lifecycle).
#pragma once
#include <string>

#include "config_editor/editor_session.h"

// The whole run, from start-up to the exit screen; the command tail (as DOS
// gives it) names the configuration file. Returns when the exit screen is
// drawn; the caller ends the program.
void run_editor(EditorSession& session, const std::string& command_tail);

// Start-up up to the introduction (included): scheme, directories, title,
// configuration path, help, SGT.CFG, lines 32 and 33.
void start_editor(EditorSession& session, const std::string& command_tail);
// The page loop, from the current page's first field until Esc.
void page_loop(EditorSession& session);

enum class SaveAnswer { save, continue_editing, abort };
// The save prompt: "C" continues, "A" aborts, any other key of code 13 or
// more saves.
SaveAnswer save_prompt(const EditorSession& session);

// The configuration file name of the command tail: leading blanks and tabs
// and trailing blanks skipped, "SGT.CFG" when nothing is left; a name without
// a drive is taken under the start directory (a name from the root, "\X",
// on the start drive).
std::string config_path_of_tail(const std::string& command_tail, const std::string& start_directory);

// The exit screen; saved tells which outcome it reports.
void show_exit_screen(const EditorSession& session, bool saved);
