// The verdict reader on arbitrary bytes (sgtcheck reads the file siftgate
// wrote, and a hook may hand anything back): it never crashes, and what it
// accepts writes out as JSON that it reads back to the same record.
#include "common/verdict_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tester/pipeline/verdict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  VerdictRecord record;
  if (verdict_from_json(text, &record)) {
    VerdictRecord again;
    if (!verdict_from_json(verdict_to_json(record), &again)) std::abort();
    if (verdict_to_json(again) != verdict_to_json(record)) std::abort();
  }
  // The scanner's output is outside input too.
  const std::string finds = scanner_finds(text);
  if (finds.find('\n') != std::string::npos) std::abort();
  return 0;
}
