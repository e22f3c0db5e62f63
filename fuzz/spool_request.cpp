// sgtbridge's reading of what a DOS side (or anybody who can write the spool)
// leaves there: requests, and the screen dumps and keys it turns into files
// and bytes for the DOS side and the pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SpoolRequest request;
  if (parse_request(text, &request).empty()) {
    // A request that may run: its fields stay within what DOS can give.
    if (request.directory.empty() || request.directory[0] != '\\' || request.directory.size() > 64 ||
        request.tail.size() > MaxTailBytes || request.port < 0 || request.port > 4)
      __builtin_trap();
    std::string joined;
    for (const std::string& word : tail_arguments(request.tail)) joined += " " + word;
    if (!request.tail.empty() && request.tail[0] == ' ' && joined != request.tail) __builtin_trap();
    (void)tail_upload(request.tail);
    (void)tail_is_check(request.tail);
  }
  std::string cells;
  if (screen_from_dump(text, &cells) && cells.size() != size_t(ScreenBytes)) __builtin_trap();
  (void)keys_to_terminal(text);
  std::string id;
  (void)spool_name_has_id(text, ".REQ", &id);
  return 0;
}
