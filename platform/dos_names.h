// DOS path names as text: where the name part of a path starts, and the
// device names DOS finds in every directory. Pure text, no drive is looked at.
#pragma once
#include <cstddef>
#include <string>

// The position just past a DOS path's directory part: after its last "\",
// "/" or ":"; 0 when it has none.
size_t dos_name_start(const std::string& path);
// The name part of a DOS path (the whole path when it has no directory part).
std::string dos_name_part(const std::string& path);

// The device the last component of a DOS path names, upper-cased: "CON",
// "NUL", "AUX", "PRN", "COM1" to "COM4", "LPT1" to "LPT3" or "CLOCK$", which
// DOS finds in every directory, with any extension, with or without a colon
// at the end. Empty when it names none.
std::string dos_device_named(const std::string& path);
