// SCAN.EXE's reading of a clamd.conf and of ClamAV's report: any text gives
// an answer, and a configuration is trusted only when it says both alerts
// are on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/scan_results.h"
#include "dos_tools/shared/scan_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ScanLimits limits = scan_limits_for(ExtractLimits{});
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  const bool trusted = clamd_shortfalls(text, limits).empty();
  if (trusted &&
      (lower.find("alertexceedsmax") == std::string::npos || lower.find("maxscantime") == std::string::npos))
    std::abort();
  (void)clamd_local_socket(text);
  const int result = classify_finds(text);
  if (result != ScanResultClean && result != ScanResultFound && result != ScanResultEncrypted &&
      result != ScanResultBeyondLimits)
    std::abort();
  if (result != ScanResultClean && text.find(" FOUND") == std::string::npos) std::abort();
  return 0;
}
