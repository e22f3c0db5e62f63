// Offsets of the BIOS data area (segment 0040h) that the programs read.
#pragma once
#include <cstdint>

constexpr uint16_t BdaComBases = 0x0000;        // 4 words: COM1-COM4 base addresses, 0 = none
constexpr uint16_t BdaKeyboardHead = 0x001A;    // word: offset of the next key to read
constexpr uint16_t BdaKeyboardTail = 0x001C;    // word: offset where the next key goes
constexpr uint16_t BdaKeyboardBuffer = 0x001E;  // 16 words: character (low), scan code (high)
constexpr uint16_t BdaKeyboardBufferEnd = 0x003E;
constexpr uint16_t BdaVideoMode = 0x0049;        // byte
constexpr uint16_t BdaColumns = 0x004A;          // word
constexpr uint16_t BdaPageSize = 0x004C;         // word, bytes per page
constexpr uint16_t BdaPageOffset = 0x004E;       // word, start of the active page
constexpr uint16_t BdaCursorPositions = 0x0050;  // 8 words: column (low), row (high), 0-based
constexpr uint16_t BdaCursorShape = 0x0060;      // word: end line (low), start line (high)
constexpr uint16_t BdaActivePage = 0x0062;       // byte
constexpr uint16_t BdaCrtPort = 0x0063;          // word: 3D4h colour, 3B4h monochrome
constexpr uint16_t BdaTickCounter = 0x006C;      // dword, 18.2065 Hz
constexpr uint16_t BdaMidnightFlag = 0x0070;     // byte
constexpr uint16_t BdaLastRow = 0x0084;          // byte: rows - 1
