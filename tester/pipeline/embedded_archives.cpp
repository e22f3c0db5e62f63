// Placeholder until the embedded-archive stage lands.
#include "tester/pipeline/embedded_archives.h"

void unpack_embedded_archives(RunState&) {}
