// What the GIF and TeleDisk tests share: the name a tested file is shown
// under, and the ending of a pass whose file failed.
#pragma once
#include <string>

#include "tester/run_state.h"

// The path's file name without its directory part (DOS ends a directory part
// with "\" or "/", and a drive with ":").
std::string tested_file_name(const std::string& path);

// A tested file failed: report_text becomes the three lines (each behind 31
// blanks), the last followed by "   Uploaded By:" and the caller's name when
// uploaded_by_flag is set; the upload (not the file) goes to holding_dir and
// the pass ends with PCBFAIL.TXT.
Ending reject_for_tested_file(RunState& state, const std::string& first, const std::string& second,
                              const std::string& third);
