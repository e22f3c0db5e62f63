// The command line PCBoard gives SIFTGATE: SGT.CFG, the upload, TEST or UPLOAD,
// the UPDESC path and an optional final "/L", separated by blanks.
#pragma once
#include <cstddef>
#include <string>

#include "tester/run_state.h"

// The tail as the driver works with it: leading blanks and tabs skipped, the
// letters a-z upper-cased, nothing trimmed at the end.
std::string prepare_command_tail(const std::string& dos_tail);

// Takes the token that starts at the 0-based position: blanks, tabs and NULs
// there are stepped over but stay part of the token, then characters up to the
// next blank or semicolon; the position moves past that separator. At the end
// of the tail the token is empty.
std::string next_token(const std::string& tail, size_t& position /* IN/OUT */);

// True when the prepared tail ends in "/L": a run at the local console.
bool local_switch_given(const std::string& tail);

// True when the tail holds no blank or its first word is shorter than 3
// characters: too short to name the configuration file and the other tokens.
bool command_line_refused(const std::string& tail);

// Sets local_mode, config_name, test_file, mode_word, test_mode, updesc_path,
// upload_dir and upload_name from a prepared tail.
void parse_command_line(RunState& state /* IN/OUT */, const std::string& tail);

// The second half of the refusal's usage text, after "<TEST or UPLOAD> ".
extern const char* const UsageText;
