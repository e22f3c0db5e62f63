// The ANSI console of the console device (console.cpp): what DOS's CON with an
// ANSI.SYS-style driver does with the bytes written to handles 1 and 2 when
// the host's standard output is a terminal. Rows and columns of the cursor
// are the BIOS cursor of the displayed page.
#pragma once
#include <cstddef>
#include <cstdint>

void console_ansi_write(const uint8_t* data, size_t size);
