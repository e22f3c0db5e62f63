// SGTCFG without the form, for scripts and configuration management:
// printing SGT.CFG line by line and setting lines with the form's own rules.
#pragma once
#include <string>
#include <vector>

// Prints each of the 35 lines as "NUMBER<TAB>LABEL<TAB>VALUE" on standard
// output (the label as the form shows it; lines without a field get a label
// in parentheses). Returns the exit code: 0, or 1 when the file cannot be read.
int print_config(const std::string& config_path);

// Applies each "N=VALUE" to line N with the checks the form applies when the
// field is left, creates the directories the form would create, and replaces
// the file as a save does. A refused assignment (no such line, a line the form
// does not edit, a value the field refuses) is named on standard error and
// nothing is written or created: the exit code is then 1; 0 after a save,
// 1 when the save failed. A file that does not exist is made, and said so.
int set_config(const std::vector<std::string>& assignments, const std::string& config_path);
