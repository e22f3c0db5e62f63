// FILES.BBS and DESCRIPT.ION read from arbitrary bytes: every input ends, no
// name is empty, and no name or description line holds a line end.
#include "sgtcheck/file_lists.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const std::vector<ListedFile>& files, size_t size) {
  if (files.size() > size) std::abort();
  for (const ListedFile& f : files) {
    if (f.name.empty() || f.name.find_first_of("\r\n") != std::string::npos) std::abort();
    for (const std::string& line : f.description)
      if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(parse_files_bbs(text), size);
  check(parse_descript_ion(text), size);
  return 0;
}
