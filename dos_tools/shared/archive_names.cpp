// DOS names for extracted files and for matching archive members.
#include "dos_tools/shared/archive_names.h"

#include <cstring>

#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Printable ASCII that DOS accepts in a name (the dot aside, which separates
// name and extension).
bool is_legal_name_character(unsigned char c) {
  return c > 0x20 && c < 0x7F && std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// The length of the UTF-8 sequence at text[i], or 1 when the byte does not
// start one (a code page 437 or stray byte then counts as one character).
size_t character_length(const std::string& text, size_t i) {
  const unsigned char u = static_cast<unsigned char>(text[i]);
  const size_t length = u >= 0xF0 && u < 0xF8 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 1;
  if (length == 1 || i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return length;
}

std::string legal_part(const std::string& text, size_t width) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < width;) {
    const size_t length = character_length(text, i);
    const unsigned char u = static_cast<unsigned char>(text[i]);
    out += length == 1 && is_legal_name_character(u) ? upper(text[i]) : '_';
    i += length;
  }
  return out;
}

}  // namespace

std::string dos_short_name(const std::string& host_name) {
  size_t start = 0;
  while (start < host_name.size() && host_name[start] == '.') ++start;
  const std::string rest = host_name.substr(start);
  const size_t dot = rest.rfind('.');
  std::string base = legal_part(rest.substr(0, dot), 8);
  std::string ext = dot == std::string::npos ? "" : legal_part(rest.substr(dot + 1), 3);
  if (base.empty()) base = "_";
  // DOS opens a device whatever the extension; a file of that name could
  // never be read back by a DOS program.
  if (!dos_device_named(base).empty()) base = ("_" + base).substr(0, 8);
  return ext.empty() ? base : base + "." + ext;
}

bool is_dos_short_name(const std::string& name) { return !name.empty() && dos_short_name(name) == name; }

std::string dos_unique_name(const std::string& wanted, const std::function<bool(const std::string&)>& taken,
                            unsigned* next_number) {
  if (!taken(wanted)) return wanted;
  const size_t dot = wanted.find('.');
  const std::string base = wanted.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : wanted.substr(dot);
  for (unsigned n = next_number && *next_number > 0 ? *next_number : 1;; ++n) {
    const std::string tail = "~" + std::to_string(n);
    if (tail.size() >= 8) break;
    const std::string candidate = base.substr(0, 8 - tail.size()) + tail + ext;
    if (!taken(candidate)) {
      if (next_number) *next_number = n + 1;
      return candidate;
    }
  }
  // Every one of the ten million variants taken: the caller's file limit is
  // far below that, so this is not reached in practice.
  return wanted;
}

bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return dos_name_matches(pattern, name);
}

bool same_dos_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}
