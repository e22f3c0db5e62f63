// Placeholder until the configuration reader lands.
#include "common/sgt_config.h"

Config read_config(const std::string&) { return Config{}; }
void derive_config(Config&) {}
