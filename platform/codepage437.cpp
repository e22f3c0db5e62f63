// Code page 437 to Unicode and back. The table is the one the IBM PC's
// character generator draws (the 80h-FFh half as Unicode's own mapping of the
// code page gives it).
#include "platform/codepage437.h"

uint32_t cp437_to_unicode(uint8_t code) { return code < 0x80 ? code : cp437_tables::upper_half[code - 0x80]; }

uint32_t cp437_glyph(uint8_t code) {
  if (code < 0x20) return cp437_tables::control_glyphs[code];
  if (code == 0x7F) return cp437_tables::HouseGlyph;
  return cp437_to_unicode(code);
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

int32_t utf8_decode(std::string_view text, size_t* length) {
  *length = 0;
  if (text.empty()) return -1;
  const uint8_t first = static_cast<uint8_t>(text[0]);
  size_t need;
  uint32_t c;
  if (first < 0x80) {
    *length = 1;
    return first;
  } else if ((first & 0xE0) == 0xC0) {
    need = 2;
    c = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    need = 3;
    c = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    need = 4;
    c = first & 0x07;
  } else {
    *length = 1;
    return -1;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= text.size()) return -1;  // *length stays 0: more bytes needed
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) {
      *length = 1;
      return -1;
    }
    c = c << 6 | (b & 0x3F);
  }
  *length = need;
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[need] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    *length = 1;
    return -1;
  }
  return static_cast<int32_t>(c);
}

std::string utf8_to_cp437(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t length;
    const int32_t c = utf8_decode(text, &length);
    if (length == 0) length = text.size();  // a character cut off at the end
    const int code = c < 0 ? -1 : unicode_to_cp437(static_cast<uint32_t>(c));
    out += code < 0 ? replacement : static_cast<char>(code);
    text.remove_prefix(length);
  }
  return out;
}
