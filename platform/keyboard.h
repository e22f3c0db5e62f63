// The BIOS keyboard (interrupt 16h) over the type-ahead buffer in the BIOS data
// area (head 001Ah, tail 001Ch, 16 words from 001Eh; one slot stays free, so
// 15 keys wait at most), filled from the host terminal in raw mode (or from a
// pipe on standard input); terminal key sequences become the PC's scan codes:
// F1-F12 (also with Shift, Ctrl, Alt), the cursor keys, Home, End, PgUp, PgDn,
// Ins, Del, Shift+Tab, Alt+letter and Alt+digit; a character typed in UTF-8
// enters as its code page 437 code with scan code 0.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/cpu.h"

// Interrupt 16h: AH 00h wait for a key (AL char, AH scan code; AL 0 for an
// extended key), 01h check (ZF set when none; the key stays), 02h shift flags,
// 05h store key CH scan, CL char (AL 1 when the buffer is full). 10h-12h act
// as 00h-02h.
void keyboard_int16(Registers& regs);

// Bytes as the host terminal sent them, turned into keys in the type-ahead
// buffer. An escape sequence cut short waits for its rest for 25 ms of host
// time (checked at each touch point), then counts as typed. The terminal
// reader calls this; tests feed key sequences through it.
void keyboard_host_input(std::string_view bytes);
