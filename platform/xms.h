// The XMS driver: extended memory in handle blocks, reached through the
// multiplex interrupt 2Fh (AX=4300h: installed? AL=80h; AX=4310h: the driver's
// far entry point in ES:BX) and called there with the function in AH.
//
// Functions: 00h version; 08h free memory (AX largest block, DX total, in KB);
// 09h allocate DX kilobytes (DX = handle); 0Ah free handle DX; 0Bh move the
// block described at DS:SI (length 32-bit, even; source handle and offset,
// destination handle and offset; handle 0 means conventional memory with the
// offset a real-mode segment:offset). Success: AX=1. Failure: AX=0, BL the error
// (80h not implemented, A0h no memory, A1h no handles, A2h invalid handle,
// A3h/A4h invalid source handle/offset, A5h/A6h invalid destination
// handle/offset, A7h invalid length).
#pragma once
#include <cstdint>

// Size from SGT_XMS_KB (0: no driver answers; not set: 4096 KB), every handle
// freed. Called by machine_start; tests call it again after changing it.
void xms_start();

// Fault injection for tests: the `skip`+1-th next move fails with A7h and
// copies nothing. Negative clears it.
void xms_inject_move_failure(int skip);
// Handles in use, for tests that check that nothing was left allocated.
int xms_handles_in_use();
