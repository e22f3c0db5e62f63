// Lines for the operator on the host's standard error (machine_note_for_operator),
// among them the reasons behind the two quiet endings of a pass: the board's
// callers see the same screen and files as without them.
#pragma once
#include <string>

// A configuration file that count_lines did not find 35 lines in: missing,
// unreadable, saved with Unix line ends, or its number of lines.
void note_refused_configuration(const std::string& config_name, int line_count);

// An upload that file_exists did not find: the host path looked for and why it
// is not there (no such file or directory, a host name that is not 8.3, a
// directory, a drive not in the drive table).
void note_missing_upload(const std::string& upload_path);

// A line for the operator on standard error ("siftgate: " and the text),
// written when the program ends (machine_note_for_operator).
void tell_operator(const std::string& text);

// A DOS path as these notes name it: "C:\\PCB\\SGT.CFG (host /srv/bbs/pcb/SGT.CFG)",
// or the DOS path alone when it has no host path.
std::string describe_path(const std::string& dos_path);
