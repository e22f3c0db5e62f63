// Placeholder until the virus scan lands.
#include "tester/pipeline/virus_scan.h"

void scan_for_viruses(RunState&) {}
