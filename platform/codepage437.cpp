// Code page 437 to Unicode and back. The table is the one the IBM PC's
// character generator draws (the 80h-FFh half as Unicode's own mapping of the
// code page gives it).
#include "platform/codepage437.h"

#include <array>

namespace {

// Pictures of the control codes 00h-1Fh as the adapter's font shows them; 00h
// shows as a blank.
constexpr std::array<uint16_t, 32> control_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr uint16_t HouseGlyph = 0x2302;  // 7Fh

constexpr std::array<uint16_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

uint32_t cp437_to_unicode(uint8_t code) { return code < 0x80 ? code : upper_half[code - 0x80]; }

uint32_t cp437_glyph(uint8_t code) {
  if (code < 0x20) return control_glyphs[code];
  if (code == 0x7F) return HouseGlyph;
  return cp437_to_unicode(code);
}

int unicode_to_cp437(uint32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  if (character == HouseGlyph) return 0x7F;
  // A linear search: the callers convert short texts (names, messages, a key).
  for (int i = 0; i < 128; ++i)
    if (upper_half[i] == character) return 0x80 + i;
  for (int i = 1; i < 32; ++i)
    if (control_glyphs[i] == character) return i;
  return -1;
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
