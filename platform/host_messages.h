// Host seam for the operator's messages: lines on the process's standard
// error, beside the screen that the board's callers see. Nothing else of the
// programs reaches standard error.
#pragma once
#include <string>

// Writes the text and a line feed to standard error at once (unbuffered).
void host_error_line(const std::string& text);
