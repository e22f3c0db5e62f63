// The replies of a ClamAV daemon to one CONTSCAN, as SCAN.EXE judges them.
#pragma once
#include <string>

// What the replies say: a find, a clean scan, or neither.
struct ClamdVerdict {
  int result = 2;        // 0 clean, 1 a find, 2 no complete answer or an error
  bool errors = false;   // a reply was an error (a file the daemon could not open)
  bool garbled = false;  // a reply was none of clamd's answers for a scan of host
  std::string report;    // the replies, one a line
};

// replies: what the daemon sent, each reply ended by NUL; complete: the
// connection ended normally. A reply ending " FOUND" is a find, whatever else
// came; the scan is clean only with the reply "<host>: OK", no error reply,
// and a complete exchange. A reply left without its NUL is not taken. A reply
// that names no path below host, or ends in none of " FOUND", " ERROR" and
// ": OK", is garbled: such a peer is no clamd to be believed, and the result
// stays 2 whatever else it sent.
ClamdVerdict clamd_verdict(const std::string& replies, const std::string& host, bool complete);
