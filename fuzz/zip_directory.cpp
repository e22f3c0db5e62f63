// A ZIP archive's central directory (outside input) read for its stored
// names: any bytes, no failure.
#include "dos_tools/shared/zip_directory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  zip_image_names(image, &names);
  return 0;
}
