// Placeholder until EXEC lands.
#include "platform/dos_exec.h"

DosError dos_exec(const std::string&, const std::string&, uint8_t*) { return dos_file_not_found; }
