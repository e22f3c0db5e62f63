// The text video adapter and the BIOS video services (interrupt 10h) over video
// memory. The adapter is chosen by SGT_VIDEO: colour (mode 3, B800h, CRT port
// 3D4h), mono (MDA, mode 7, B000h, 3B4h) or hercules (as mono, with the
// Hercules retrace bit on port 3BAh).
#pragma once
#include <cstdint>

#include "platform/cpu.h"

// Interrupt 10h services, called through call_interrupt(0x10, regs):
//   AH 00h set mode, 01h cursor shape, 02h set cursor position (BH page, DH row,
//   DL column), 03h get cursor position and shape, 05h select page, 06h/07h
//   scroll window up/down (AL lines, 0 = clear; BH attribute; CH,CL..DH,DL),
//   08h read character and attribute, 09h write character and attribute, 0Ah
//   write character, 0Eh teletype (AL char; CR, LF, BS, BEL handled; keeps the
//   cell's attribute in text modes; scrolls the whole screen at the bottom),
//   0Fh get mode (AL mode, AH columns, BH page), 12h BL=10h EGA information,
//   1A00h display combination (AL 1Ah, BL active display code).
void video_int10(Registers& regs);

// The video segment of the current adapter (B000h or B800h).
uint16_t video_segment();

// CRT controller register file (index port 3x4h, data 3x5h); cursor start 0Ah,
// end 0Bh, start address 0Ch/0Dh, cursor location 0Eh/0Fh. The mirror puts the
// host terminal's cursor where these registers put it.
uint8_t crtc_register(uint8_t index);
