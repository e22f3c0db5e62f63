// The replies of a ClamAV daemon to one CONTSCAN.
#include "dos_tools/shared/clamd_replies.h"

ClamdVerdict clamd_verdict(const std::string& replies, const std::string& host, bool complete) {
  ClamdVerdict verdict;
  bool found = false, clean = false;
  size_t start = 0;
  for (size_t end = replies.find('\0'); end != std::string::npos;
       start = end + 1, end = replies.find('\0', start)) {
    const std::string line = replies.substr(start, end - start);
    found = found || line.ends_with(" FOUND");
    verdict.errors = verdict.errors || line.ends_with(" ERROR");
    clean = clean || line == host + ": OK";
    const bool about_host = line.starts_with(host + ":") || line.starts_with(host + "/");
    const bool an_answer = line.ends_with(" FOUND") || line.ends_with(" ERROR") || line.ends_with(": OK");
    verdict.garbled = verdict.garbled || !about_host || !an_answer;
    verdict.report += line + "\n";
  }
  if (verdict.garbled) {
    verdict.result = 2;
  } else if (found) {
    verdict.result = 1;
  } else if (complete && clean && !verdict.errors) {
    verdict.result = 0;
  }
  return verdict;
}
