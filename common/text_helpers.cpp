// Placeholder until the text helpers land.
#include "common/text_helpers.h"

int last_position(const std::string&, const std::string&) { return 0; }
std::string capitalise_words(const std::string& text) { return text; }
int32_t parse_number(const std::string&) { return 0; }
std::string upper_case(const std::string& text) { return text; }
std::string lower_case(const std::string& text) { return text; }
std::string trim_right(const std::string& text) { return text; }
std::string trim(const std::string& text) { return text; }
