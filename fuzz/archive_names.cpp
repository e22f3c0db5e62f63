// Member names from archives (any bytes) turned into DOS names and matched
// against command-line names: the result is always a legal 8.3 name that
// cannot leave its directory, and matching never fails on any input.
#include "dos_tools/shared/archive_names.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos_tools/shared/archive_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Lines are member names; the first one is also used as a command-line name.
  std::vector<std::string> members;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    members.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::set<std::string> taken;
  for (const std::string& m : members) {
    const std::string name = dos_short_name(m);
    if (!is_dos_short_name(name) || name.size() > 12 || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == "." || name == "..")
      std::abort();
    const std::string unique =
        dos_unique_name(name, [&](const std::string& n) { return taken.count(n) > 0; });
    if (unique.size() > 12 || (taken.count(unique) && taken.size() < 1000)) std::abort();
    taken.insert(unique);
  }
  members_matching(members, {members.front()});
  dos_wildcard_match(members.front(), members.back());
  return 0;
}
