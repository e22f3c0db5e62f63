// Placeholder until the conversion, advertisement and comment stages lands.
#include "tester/pipeline/conversion.h"

void convert_upload(RunState&) {}
void add_advertisement(RunState&) {}
void add_archive_comment(RunState&) {}
