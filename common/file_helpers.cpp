// Placeholder until the file helpers land.
#include "common/file_helpers.h"

bool file_exists(const std::string&) { return false; }
int count_files(const std::string&) { return 0; }
int list_files(std::vector<std::string>&) { return 0; }
int32_t file_size(const std::string&) { return -1; }
bool copy_file(const std::string&, const std::string&) { return false; }
bool delete_tree(const std::string&) { return false; }
int count_lines(const std::string&) { return -1; }
