// Debian's archivers that the stand-ins hand the work to, by the absolute
// paths their packages install. Neither PATH (a directory earlier in it, such
// as a user's ~/.local/bin, would decide which program runs) nor an
// update-alternatives name (Debian's "lha" points at jlha or lhasa, whichever
// the machine was given first) chooses the program.
#pragma once

constexpr const char* UnzipTool = "/usr/bin/unzip";          // unzip: test, list, extract
constexpr const char* ZipTool = "/usr/bin/zip";              // zip: create, change
constexpr const char* ArjTool = "/usr/bin/arj";              // arj
constexpr const char* LhasaTool = "/usr/bin/lhasa";          // lhasa: test, list, extract LZH
constexpr const char* ClamscanTool = "/usr/bin/clamscan";    // ClamAV, standalone
constexpr const char* ClamdscanTool = "/usr/bin/clamdscan";  // ClamAV, through clamd
