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
// lost or left half-written and never missing for a moment: a read-only file
// is refused; the new text goes into a temporary of this run's own beside it
// and, once it is complete and on the disk, is renamed over the file in one
// step (dos_write_whole_file). Returns dos_ok or the DOS error that stopped
// it; on an error the old file is as it was. The file keeps the host's
// spelling of its name and its permission bits; a link is replaced where it
// points. The editor keeps no backup copy.
// A DOS device name (NUL.CFG, CON) is written to that device, as DOS does,
// and no host file is made or replaced.
uint16_t write_editor_config(const std::string& path, const ConfigLines& lines);
