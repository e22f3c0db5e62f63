// SGT.CFG for tests: a configuration from a few numbered lines, the rest
// empty, with its values derived as read_config derives them.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/sgt_config.h"

inline Config config_with(const std::vector<std::pair<int, std::string>>& lines) {
  Config config;
  for (const auto& [number, text] : lines) config.lines[number - 1] = text;
  derive_config(config);
  return config;
}
