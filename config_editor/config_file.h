// SGT.CFG as the editor reads and writes it: the 35 lines of the tester's
// format (common/sgt_config.h), each written with CR LF.
#pragma once
#include <array>
#include <string>

#include "common/sgt_config.h"

using ConfigLines = std::array<std::string, ConfigLineCount>;

// Reads lines 1 to 35 into lines (shared, read-only). A line ends at CR LF, at
// a CR alone or at an LF alone (a file edited with Unix line ends reads as
// its lines, and saving mends it); lines the file does not hold stay as they
// were, lines after the 35th are not read. Returns false when the file
// cannot be opened.
bool read_editor_config(const std::string& path, ConfigLines& lines /* IN/OUT */);

// The 35 lines as written: lines 11 and 13 a single blank, line 32 "000",
// every other line as given, each with CR LF.
std::string config_file_text(const ConfigLines& lines);

// Replaces the file with config_file_text(lines) so that the old file is never
// lost or left half-written: a read-only file is refused; the new text goes
// into SGTCFG.$$$ beside it; only when that is complete, the old file is
// renamed to SGTCFG.$$O, the new one takes its name and the old one is
// deleted (on a failure the old one gets its name back). Returns dos_ok or
// the DOS error that stopped it; on an error the old file is as it was.
// A DOS device name (NUL.CFG, CON) is written to that device, as DOS does,
// and no host file is made or replaced.
uint16_t write_editor_config(const std::string& path, const ConfigLines& lines);
