// ClamAV's limits and alerts as SCAN.EXE needs them.
#include "dos_tools/shared/scan_limits.h"

#include <algorithm>
#include <map>

#include "common/scan_results.h"

namespace {

// ClamAV scans no file of 2 GiB or more, and takes no scan size of 4 GiB.
constexpr int64_t ClamavLargestFile = (int64_t(1) << 31) - 1;
constexpr int64_t ClamavLargestScan = (int64_t(1) << 32) - 1;
// Archives inside archives: the unpacking of a pass nests at most 8 levels in
// the work directory itself; an archive it leaves packed (in a subdirectory)
// is opened by ClamAV alone, so well past that. Deeper is alerted.
constexpr int ArchiveDepth = 32;

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The settings of a clamd.conf text, names lower-cased; the last one of a
// name counts.
std::map<std::string, std::string> settings_of(const std::string& text) {
  std::map<std::string, std::string> settings;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t key = line.find_first_not_of(" \t");
    if (key == std::string::npos || line[key] == '#') continue;
    const size_t key_end = line.find_first_of(" \t\r", key);
    const std::string name =
        lower(line.substr(key, key_end == std::string::npos ? std::string::npos : key_end - key));
    std::string value;
    if (key_end != std::string::npos) {
      const size_t v = line.find_first_not_of(" \t", key_end);
      const size_t v_end = line.find_last_not_of(" \t\r");
      if (v != std::string::npos && v_end >= v) value = line.substr(v, v_end - v + 1);
    }
    settings[name] = value;
  }
  return settings;
}

// A SIZE or NUMBER of clamd.conf: digits, then k/K or m/M (g/G taken too);
// -1 when it is no such text.
int64_t size_value(const std::string& text) {
  if (text.empty() || text.size() > 15) return -1;
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i == 0) return -1;
  if (i == text.size()) return value;
  if (i + 1 != text.size()) return -1;
  switch (text[i]) {
    case 'k':
    case 'K':
      return value << 10;
    case 'm':
    case 'M':
      return value << 20;
    case 'g':
    case 'G':
      return value << 30;
    default:
      return -1;
  }
}

// A BOOL of clamd.conf; fallback for a missing setting, and for a value that
// is no boolean the answer that trusts the daemon less (no).
bool bool_value(const std::map<std::string, std::string>& settings, const char* name, bool fallback) {
  const auto it = settings.find(lower(name));
  if (it == settings.end()) return fallback;
  const std::string v = lower(it->second);
  return v == "yes" || v == "true" || v == "1";
}

}  // namespace

ScanLimits scan_limits_for(const ExtractLimits& extract) {
  ScanLimits limits;
  limits.file_bytes = std::min(extract.max_bytes, ClamavLargestFile);
  limits.scan_bytes = std::min(extract.max_bytes * 2, ClamavLargestScan);
  limits.files = extract.max_files;
  // Twice what an extraction makes: the tree at its deepest is scanned to
  // the end, and the limit is never what stops the scan.
  limits.directory_depth = extract.max_depth * 2;
  limits.archive_depth = ArchiveDepth;
  return limits;
}

std::vector<std::string> clamscan_limit_arguments(const ScanLimits& limits) {
  return {"--max-filesize=" + std::to_string(limits.file_bytes),
          "--max-scansize=" + std::to_string(limits.scan_bytes),
          "--max-files=" + std::to_string(limits.files),
          "--max-recursion=" + std::to_string(limits.archive_depth),
          "--max-dir-recursion=" + std::to_string(limits.directory_depth),
          "--max-scantime=0",
          "--alert-exceeds-max=yes",
          "--alert-encrypted-archive=yes"};
}

std::string clamd_setting(const std::string& config_text, const std::string& name) {
  const auto settings = settings_of(config_text);
  const auto it = settings.find(lower(name));
  return it == settings.end() ? "" : it->second;
}

std::string clamd_local_socket(const std::string& config_text) {
  return clamd_setting(config_text, "LocalSocket");
}

std::vector<std::string> clamd_shortfalls(const std::string& config_text, const ScanLimits& limits) {
  const auto settings = settings_of(config_text);
  std::vector<std::string> shortfalls;
  // A limit: at least the value asked for; 0 (no limit) is taken where clamd
  // takes it as none.
  const auto at_least = [&](const char* name, int64_t clamd_default, int64_t needed, bool zero_is_unlimited) {
    const auto it = settings.find(lower(name));
    const int64_t value = it == settings.end() ? clamd_default : size_value(it->second);
    if (value >= needed || (zero_is_unlimited && value == 0)) return;
    const std::string shown =
        it == settings.end() ? "unset (" + std::to_string(clamd_default) + ")" : it->second;
    shortfalls.push_back(std::string(name) + " " + shown + " is below " + std::to_string(needed));
  };
  at_least("MaxDirectoryRecursion", 15, limits.directory_depth, false);
  at_least("MaxRecursion", 17, limits.archive_depth, false);
  at_least("MaxFiles", 10000, limits.files, true);
  at_least("MaxFileSize", int64_t(100) << 20, limits.file_bytes, true);
  at_least("MaxScanSize", int64_t(400) << 20, limits.scan_bytes, true);
  {
    const auto it = settings.find("maxscantime");
    const int64_t value = it == settings.end() ? 120000 : size_value(it->second);
    if (value != 0)
      shortfalls.push_back("MaxScanTime " +
                           (it == settings.end() ? std::string("unset (120000)") : it->second) +
                           " is not 0 (a slow file would pass as clean)");
  }
  if (!bool_value(settings, "AlertExceedsMax", false)) shortfalls.push_back("AlertExceedsMax is off");
  if (!bool_value(settings, "AlertEncryptedArchive", false) &&
      !bool_value(settings, "AlertEncrypted", false) && !bool_value(settings, "ArchiveBlockEncrypted", false))
    shortfalls.push_back("AlertEncryptedArchive is off");
  for (const char* name : {"ScanArchive", "ScanPE", "ScanELF", "ScanOLE2", "ScanPDF", "ScanHTML", "ScanMail",
                           "ScanSWF", "ScanXMLDOCS", "ScanHWP3", "HeuristicAlerts", "AlgorithmicDetection"})
    if (!bool_value(settings, name, true)) shortfalls.push_back(std::string(name) + " is off");
  if (settings.count("excludepath")) shortfalls.push_back("ExcludePath skips some files");
  return shortfalls;
}

int classify_finds(const std::string& report) {
  bool virus = false, encrypted = false, beyond = false;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.ends_with(" FOUND")) continue;
    line.resize(line.size() - 6);
    const size_t cut = line.rfind(": ");
    const std::string name = cut == std::string::npos ? line : line.substr(cut + 2);
    if (name.starts_with("Heuristics.Encrypted.")) {
      encrypted = true;
    } else if (name.starts_with("Heuristics.Limits.Exceeded.")) {
      beyond = true;
    } else {
      virus = true;
    }
  }
  if (virus) return ScanResultFound;
  if (encrypted) return ScanResultEncrypted;
  if (beyond) return ScanResultBeyondLimits;
  return ScanResultClean;
}
