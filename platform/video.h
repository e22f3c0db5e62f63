// The text video adapter and the BIOS video services (interrupt 10h) over video
// memory. The adapter is chosen by SGT_VIDEO: colour (VGA, mode 3, B800h, CRT
// port 3D4h, status port 3DAh), mono (MDA, mode 7, B000h, 3B4h, status 3BAh)
// or hercules (as mono, with the Hercules retrace bit, port 3BAh bit 7).
//
// Display identification, as the programs' display classification reads it:
//   colour:   AX 1A00h gives AL 1Ah, BL 08h (VGA, colour); AH 12h BL 10h gives
//             BH 0, BL 3, CL 9                      -> class 7 (colour)
//   mono:     neither function is supported (registers unchanged), 3BAh
//             bit 7 never changes                   -> class 1 (monochrome)
//   hercules: as mono, but 3BAh bit 7 toggles       -> class 2 (monochrome)
//
// The screen is 8 pages of 80 x 25 cells, 4 KB apart; the BIOS data area holds
// mode 0049h, columns 004Ah, page size 004Ch, page offset 004Eh, cursors
// 0050h, cursor shape 0060h, active page 0062h, CRT port 0063h, last row 0084h.
// The CRT controller's start address (0Ch/0Dh) selects the displayed cells and
// its cursor location (0Eh/0Fh, in characters from the start of video memory)
// places the hardware cursor; the status port's retrace bits change on every
// read (there is no beam to wait for).
//
// At exit (video_stop) SGT_SCREEN_DUMP receives the displayed cells: 25 lines
// of 80 characters (code page 437 as UTF-8; 00h shows as a blank, 01h-1Fh and
// 7Fh as the font's pictures), a line "--", then 25 lines of 160 upper-case
// hexadecimal digits, two per cell's attribute; every line ends in LF.
#pragma once
#include <cstdint>

#include "platform/cpu.h"

// Interrupt 10h services, called through call_interrupt(0x10, regs):
//   AH 00h set mode (AL; bit 7 keeps memory), 01h cursor shape (CH start,
//   CL end; CH bit 5 hides the cursor), 02h set cursor position (BH page, DH
//   row, DL column), 03h get cursor position and shape, 05h select page, 06h/07h
//   scroll window up/down (AL lines, 0 = clear; BH attribute; CH,CL..DH,DL),
//   08h read character and attribute, 09h write character and attribute (BL)
//   CX times, 0Ah write character CX times, 0Eh teletype (AL char; CR, LF, BS,
//   BEL handled; keeps the cell's attribute in text modes; scrolls the whole
//   screen at the bottom), 0Fh get mode (AL mode, AH columns, BH page), 12h
//   BL=10h EGA information, 1A00h display combination (AL 1Ah, BL active
//   display code). Rows and columns are 0-based here, as in the BIOS.
void video_int10(Registers& regs);

// A colour number 0-7 of a text attribute (blue 1, red 4) in ANSI's order (red
// 1, blue 4), and back: the two orders swap bits 0 and 2, so one mapping serves
// both ways.
constexpr int ansi_pc_colour(int colour) {
  return (colour & 0x02) | (colour & 0x01) << 2 | (colour & 0x04) >> 2;
}

// The video segment of the current mode (B000h in mode 7, else B800h).
uint16_t video_segment();

// CRT controller register file (index port 3x4h, data 3x5h); cursor start 0Ah,
// end 0Bh, start address 0Ch/0Dh, cursor location 0Eh/0Fh. The mirror puts the
// host terminal's cursor where these registers put it.
uint8_t crtc_register(uint8_t index);

// A program that moves the cursor often (the ANSI renderer) may leave the
// location registers behind and name the function that brings them up to
// date: it is called the next time anything reads the cursor location (the
// data port, the mirror, a screen frame or dump), and forgotten once the
// location is written by anyone. Four port writes per piece of text would
// otherwise cost more than drawing it.
void video_defer_cursor(void (*bring_up_to_date)());
// Runs a deferred cursor update now, if one waits (what a read does first).
void video_update_deferred_cursor();
