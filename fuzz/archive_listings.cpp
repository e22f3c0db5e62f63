// Listings of Debian's archivers (whose names and comments come from the
// archive) read for member names: any text, no failure.
#include "dos_tools/shared/archive_listings.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  arj_listing_members(text);
  first_duplicate_member(lhasa_listing_members(text));
  unzip_listing_names(text);
  return 0;
}
