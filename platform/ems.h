// The EMS driver (expanded memory manager): 16 KB pages in handles, reached
// through interrupt 67h with the function in AH. It is known by its device
// name "EMMXXXX0" at offset 0Ah of the segment its vector points into.
//
// Functions: 40h status; 41h page frame segment (BX); 42h pages (BX free, DX
// total); 43h allocate BX pages (DX = handle); 45h give handle DX's pages back;
// 46h version (AL, BCD: 40h for 4.0); 4Bh handles in use (BX); and with version
// 4.0 on, 5700h move memory region as described at DS:SI (length 32-bit;
// source type, handle, offset, segment or page; destination the same; type 0
// conventional memory at segment:offset, type 1 the handle's logical page at
// offset 0-3FFFh). AH = 0 on success, else the error (80h software fault, 83h
// invalid handle, 84h undefined function, 85h no handles, 87h/88h not enough
// pages, 89h zero pages, 8Ah page out of range, 8Fh undefined subfunction,
// 93h region beyond the handle, 95h offset beyond a page, 96h region over 1 MB,
// 98h undefined memory type, A2h region beyond 1 MB of conventional memory).
#pragma once
#include <cstdint>

// Pages from SGT_EMS_KB (0 or not set: no driver), version from
// SGT_EMS_VERSION ("4.0" when not set; "3.2" gives a driver without function
// 57h), every handle freed. Called by machine_start; tests call it again.
void ems_start();

// Fault injection for tests: the `skip`+1-th next move fails with 80h and
// copies nothing. Negative clears it.
void ems_inject_move_failure(int skip);
// Pages allocated, for tests that check that nothing was left allocated.
int ems_pages_in_use();
