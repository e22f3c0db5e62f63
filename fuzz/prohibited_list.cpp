// The prohibited list read from arbitrary bytes in arbitrary blocks: every
// input ends, no line is kept longer than a DOS name can match, and no line
// holds a line end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tester/pipeline/prohibited_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  ListReader reader;
  std::vector<std::string> lines;
  for (size_t i = 0; i < length; i += block)
    read_list_bytes(reader, bytes + i, std::min(block, length - i), lines);
  end_list_bytes(reader, lines);
  if (lines.size() > length + 1) std::abort();
  for (const std::string& line : lines) {
    if (line.size() > 13 || line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (prohibited_name_matches(line, "SETUP.EXE") && line.size() != 9) std::abort();
  }
  return 0;
}
