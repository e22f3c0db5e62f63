// Placeholder until the description import lands.
#include "tester/pipeline/description_import.h"

void import_description(RunState&) {}
