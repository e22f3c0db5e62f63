// Code page 437, the PC's character set, and Unicode: the screen's glyphs for
// the host terminal and the screen dump, and text conversion both ways for the
// stand-in programs that hand names and messages to host tools.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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
int unicode_to_cp437(uint32_t character);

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
