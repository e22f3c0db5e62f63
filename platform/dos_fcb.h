// DOS's file-name parser (interrupt 21h function 29h): a name in a text made
// into the drive, name and extension fields of a file control block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t ParseSkipSeparators = 0x01;  // leading separators (: . ; , = + blank tab) skipped
constexpr uint8_t ParseKeepDrive = 0x02;       // no drive in the text: the FCB's drive byte stays
constexpr uint8_t ParseKeepName = 0x04;        // no name: the FCB's name stays
constexpr uint8_t ParseKeepExtension = 0x08;   // no extension: the FCB's extension stays

// Parses the name that starts at text[*position] into fcb (drive byte: 0 the
// current drive, 1 A:, ...; 8 name and 3 extension characters, upper case,
// blank-padded, "*" filling its field with "?"). *position moves to the first
// character after the name. Returns 00h (no wildcards), 01h (wildcards) or
// FFh (the drive letter names no drive).
uint8_t dos_parse_filename(const std::string& text, size_t* position /* IN/OUT */, uint8_t options,
                           uint8_t* fcb /* 12 bytes at least */);
