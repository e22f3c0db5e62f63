/*
 * Finds the name part of a DOS path and matches it, without colon or extension and upper-cased,
 * against a fixed list of devices.
 */
#include "platform/dos_names.h"

#include <algorithm>

size_t dos_name_start(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

std::string dos_name_part(const std::string& path) { return path.substr(dos_name_start(path)); }

std::string dos_device_named(const std::string& path) {
  std::string name = path;
  // Goes first: in CON: the name part would otherwise start after the colon and be empty.
  if (!name.empty() && name.back() == ':') name.pop_back();
  name = dos_name_part(name);
  // Without a dot find gives npos, so the whole name stays.
  name.resize(std::min(name.size(), name.find('.')));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const devices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* d : devices)
    if (name == d) return name;
  return {};
}
