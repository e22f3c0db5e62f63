// Host seam for the operator's messages on standard error.
#include "platform/host_messages.h"

#include <unistd.h>

#include <cerrno>

void host_error_line(const std::string& text) {
  const std::string line = text + "\n";
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= size_t(n);
  }
}
