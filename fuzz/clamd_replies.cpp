// SCAN.EXE's verdict on arbitrary daemon replies: a clean verdict only ever
// comes with the host's own OK reply, and never beside a find, an error or a
// reply that is no answer of clamd's.
#include "dos_tools/shared/clamd_replies.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string replies(reinterpret_cast<const char*>(data), size);
  for (bool complete : {true, false}) {
    const ClamdVerdict v = clamd_verdict(replies, "/w", complete);
    if (v.result < 0 || v.result > 2) std::abort();
    if (v.result == 0 &&
        (!complete || v.errors || replies.find(std::string("/w: OK\0", 7)) == std::string::npos))
      std::abort();
    if (v.result == 0 && replies.find(std::string(" FOUND\0", 7)) != std::string::npos) std::abort();
    if (v.garbled && v.result != 2) std::abort();
  }
  return 0;
}
