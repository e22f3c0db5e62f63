// The help viewer: SGTCFG.HLP found and loaded at start-up, the section of one
// field shown on F1, the introduction and the "Press a Key..." pause.
//
// SGTCFG.HLP is plain text with CR LF line ends. A section is a header line
// "ITEM n,c" (n the field's item number, c its number of text lines, read
// from the four characters after the comma) followed by its c lines. A
// section is found by the first occurrence of "ITEM " + n anywhere in the
// file, so item 1 must come before items 10-19 (ascending order does it).
// Lines of 5 characters or fewer show as empty lines.
#pragma once
#include <string>
#include <vector>

#include "config_editor/editor_session.h"

constexpr char HelpFileName[] = "SGTCFG.HLP";
// Whatever the file holds, a section shows at most this many lines (the frame
// then ends at row 23, above "Press a Key") of at most this many characters
// (columns 3-78, inside the frame).
constexpr int MaxHelpLines = 12;
constexpr size_t MaxHelpLineLength = 76;
// The help text keeps at most the first 16 MB of the file.
constexpr size_t MaxHelpTextSize = size_t(16) << 20;

// One section as it is shown: the line count of its header (0 to 9999) and
// its first lines (at most MaxHelpLines, each cut to MaxHelpLineLength; a
// line the file does not hold is empty).
struct HelpSection {
  bool found = false;
  int count = 0;
  std::vector<std::string> lines;
};

// The section of the item in the help text; found is false when the text has
// no "ITEM n" or no comma after it.
HelpSection find_help_section(const std::string& help_text, int item);

// The candidate names in order: beside the configuration file, in the start
// directory, and (only when the program's directory is known) beside the
// program. The first that exists is read; when none exists the last
// candidate is tried, and a file that cannot be opened gives one bell and an
// empty help text.
std::string load_help(const std::string& config_path, const std::string& start_directory,
                      const std::string& program_directory);

// Draws the help header and the item's section, waits for a key, shows the
// cursor again. The caller has saved and cleared the screen.
void show_help(const EditorSession& session, int item);
// The frame and lines of a section (rows 10 to count + 11), without waiting.
void draw_help_section(const HelpSection& section, const ColourScheme& scheme);

void show_intro();
// Two rows below the cursor's row, column 33: "Press a Key...", a key, then
// rows 5-24 cleared.
void press_a_key();
