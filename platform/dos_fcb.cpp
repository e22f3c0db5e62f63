// Emulates DOS's file-name parser into file control blocks (function 29h).
#include "platform/dos_fcb.h"

#include <cstring>

#include "platform/dos_files.h"

namespace {

bool separator(char c) {
  return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+' || c == ' ' || c == '\t';
}

bool terminator(char c) {
  return static_cast<unsigned char>(c) < 0x21 || std::strchr(".\"/\\[]<>|+=;,:", c) != nullptr;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One field (name or extension) of `width` characters; true when it holds a wildcard.
bool parse_field(const std::string& text, size_t* i, uint8_t* field, size_t width) {
  bool wildcard = false;
  size_t n = 0;
  while (*i < text.size() && !terminator(text[*i])) {
    const char c = upper(text[*i]);
    ++*i;
    if (n >= width) continue;  // a longer name is cut to its field
    if (c == '*') {
      wildcard = true;
      while (n < width) field[n++] = '?';
    } else {
      if (c == '?') wildcard = true;
      field[n++] = static_cast<uint8_t>(c);
    }
  }
  return wildcard;
}

}  // namespace

uint8_t dos_parse_filename(const std::string& text, size_t* position, uint8_t options, uint8_t* fcb) {
  size_t i = *position;
  if (options & ParseSkipSeparators) {
    while (i < text.size() && separator(text[i])) ++i;
  } else {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  }
  uint8_t result = 0;
  if (i + 1 < text.size() && text[i + 1] == ':' && upper(text[i]) >= 'A' && upper(text[i]) <= 'Z') {
    const uint8_t drive = static_cast<uint8_t>(upper(text[i]) - 'A' + 1);
    std::string unused;
    if (dos_get_current_directory(drive, &unused) != dos_ok) result = 0xFF;
    fcb[0] = drive;
    i += 2;
  } else if (!(options & ParseKeepDrive)) {
    fcb[0] = 0;
  }
  uint8_t name[8], extension[3];
  std::memset(name, ' ', sizeof name);
  std::memset(extension, ' ', sizeof extension);
  const size_t name_start = i;
  bool wildcard = parse_field(text, &i, name, sizeof name);
  if (i > name_start || !(options & ParseKeepName)) std::memcpy(fcb + 1, name, sizeof name);
  bool has_extension = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    has_extension = true;
    wildcard |= parse_field(text, &i, extension, sizeof extension);
  }
  if (has_extension || !(options & ParseKeepExtension)) std::memcpy(fcb + 9, extension, sizeof extension);
  *position = i;
  if (result == 0xFF) return result;
  return wildcard ? 1 : 0;
}
