// Host calls behind host_bridge.h.
#include "platform/host_bridge.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <vector>

namespace {

int kept_stdout = STDOUT_FILENO;

bool write_fully(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool host_write_whole_file(const std::string& path, const std::string& text) {
  if (path == "-") return write_fully(kept_stdout, text);
  std::string temporary = path + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  temporary = name.data();
  ::fchmod(fd, 0644);
  const bool written = write_fully(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool host_read_whole_file(const std::string& path, size_t max, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buffer[8192];
  bool ok = true;
  while (text->size() < max) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  if (text->size() > max) text->resize(max);
  ::close(fd);
  return ok;
}

bool host_append_log_line(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) return false;
  const std::string whole = line + "\n";
  const ssize_t n = ::write(fd, whole.data(), whole.size());
  const bool closed = ::close(fd) == 0;
  return n == static_cast<ssize_t>(whole.size()) && closed;
}

void host_syslog_line(const std::string& identity, const std::string& line, bool warning) {
  ::openlog(identity.c_str(), LOG_PID, LOG_USER);
  ::syslog(warning ? LOG_WARNING : LOG_INFO, "%s", line.c_str());
  ::closelog();
}

bool host_rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: a hard link is made only under a
  // free name, and the old name goes once it stands.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

long host_process_id() { return static_cast<long>(::getpid()); }

void host_error_line(const std::string& line) { write_fully(STDERR_FILENO, line + "\n"); }

void host_quiet_standard_output() {
  if (kept_stdout != STDOUT_FILENO) return;
  const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (copy < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
    if (copy >= 0) ::close(copy);
  } else {
    kept_stdout = copy;
  }
  if (null >= 0) ::close(null);
}
