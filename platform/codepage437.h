// Code page 437, the PC's character set, and Unicode: the screen's glyphs for
// the host terminal and the screen dump, and text conversion both ways for the
// stand-in programs that hand names and messages to host tools.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The code page's tables, for the conversions below.
namespace cp437_tables {

// Pictures of the control codes 00h-1Fh as the adapter's font shows them; 00h
// shows as a blank.
inline constexpr std::array<uint16_t, 32> control_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

inline constexpr uint16_t HouseGlyph = 0x2302;  // 7Fh

inline constexpr std::array<uint16_t, 128> upper_half = {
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

}  // namespace cp437_tables

// The Unicode character of a code page 437 code as text: 00h-7Fh are ASCII
// (control codes stay control codes), 80h-FFh the accented letters, box
// drawing and symbols of the code page.
uint32_t cp437_to_unicode(uint8_t code);

// What the screen shows for a cell holding the code: as cp437_to_unicode, but
// 01h-1Fh and 7Fh are the pictures the adapter's font draws (smileys, arrows,
// the house) and 00h is a blank, so every cell is one printable character.
uint32_t cp437_glyph(uint8_t code);

// The code page 437 code of a Unicode character, or -1 when the code page has
// none. The pictures of cp437_glyph map back to 01h-1Fh and 7Fh.
// Usable at compile time, for pictures converted when the program is built.
constexpr int unicode_to_cp437(uint32_t character) {
  using namespace cp437_tables;
  if (character < 0x80) return static_cast<int>(character);
  if (character == HouseGlyph) return 0x7F;
  // A linear search: the callers convert short texts (names, messages, a key).
  for (int i = 0; i < 128; ++i)
    if (upper_half[i] == character) return 0x80 + i;
  for (int i = 1; i < 32; ++i)
    if (control_glyphs[i] == character) return i;
  return -1;
}

// Appends the UTF-8 form of a Unicode character (U+0000 to U+10FFFF).
void append_utf8(std::string& out, uint32_t character);

// Whole texts. cp437_to_utf8 keeps control codes as they are; utf8_to_cp437
// turns a character the code page lacks, and every malformed UTF-8 byte, into
// the replacement.
std::string cp437_to_utf8(std::string_view text);
std::string utf8_to_cp437(std::string_view text, char replacement = '?');

// Decodes one UTF-8 character from the front of text; *length gets the bytes it
// took (1 for a malformed byte, which gives -1; 0 when more bytes are needed to
// tell). Used by the keyboard for characters typed on the host terminal.
int32_t utf8_decode(std::string_view text, size_t* length /* OUT */);
