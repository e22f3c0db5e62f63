// A failed host call as a value: which call failed and its errno, so that a
// program can say why in its own words ("cannot write the answer X (No space
// left on device)") without a global last error that the next call
// overwrites.
#pragma once
#include <string>

struct HostError {
  const char* call = nullptr;  // the host call that failed ("open", "rename"); nullptr: none did
  int number = 0;              // its errno

  bool failed() const { return call != nullptr; }
  // The errno's text ("Permission denied"), as strerror gives it.
  std::string cause() const;
  // The call and its cause, "rename: Permission denied"; empty when none failed.
  std::string text() const;
};

// The error of a call that just failed, from errno (EIO when errno says nothing).
HostError host_error_from_errno(const char* call);
