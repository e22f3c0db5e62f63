// Host calls behind host_outputs.h.
#include "platform/host_outputs.h"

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

HostError failed(const char* call) { return host_error_from_errno(call); }

}  // namespace

namespace {

// The descriptor a name stands for when it names one of this process's own:
// "-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N. Standard output
// is the one the process was started with (host_quiet_standard_output may
// have put /dev/null behind descriptor 1). -1 for any other name.
int descriptor_of_name(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return kept_stdout;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string p(prefix);
    if (path.size() <= p.size() || path.compare(0, p.size(), p) != 0 || path.size() - p.size() > 6) continue;
    int n = 0;
    for (size_t i = p.size(); i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      n = n * 10 + (path[i] - '0');
    }
    return n == STDOUT_FILENO ? kept_stdout : n;
  }
  return -1;
}

// A character device or a FIFO is written through, never replaced: it is a
// terminal, a pipe to a reader, /dev/null. The open neither follows a link
// (one swapped in after the look is refused) nor waits: a FIFO nobody reads
// fails at once instead of blocking the pass for ever.
HostError write_through_special(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed("open");
  struct stat st {};
  HostError error;
  if (::fstat(fd, &st) != 0) {
    error = failed("fstat");
  } else if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    error = HostError{"open", EINVAL};
  } else {
    // With its reader there, the writes may wait for it as any writer's do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      error = failed("fcntl");
    else if (!write_fully(fd, text))
      error = failed("write");
  }
  if (::close(fd) != 0 && !error.failed()) error = failed("close");
  return error;
}

// The temporary of a whole-file write, opened for writing: a fresh unique
// name, or the one given, made new (see HostWholeFile).
int open_temporary(const std::string& path, const HostWholeFile& how, std::string* temporary) {
  if (how.temporary.empty()) {
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    *temporary = name.data();
    ::fchmod(fd, how.mode);
    return fd;
  }
  *temporary = how.temporary;
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(temporary->c_str(), flags, how.mode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a writer that died, or planted: the name goes, what it points
    // to (another file's inode, a FIFO's reader) is never touched.
    ::unlink(temporary->c_str());
    fd = ::open(temporary->c_str(), flags, how.mode);
  }
  return fd;
}

}  // namespace

bool host_write_whole_file(const std::string& path, const std::string& text) {
  return !host_write_whole_file(path, text, HostWholeFile{}).failed();
}

HostError host_write_whole_file(const std::string& path, const std::string& text, const HostWholeFile& how) {
  if (how.through_special) {
    if (const int fd = descriptor_of_name(path); fd >= 0)
      return write_fully(fd, text) ? HostError{} : failed("write");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return write_through_special(path, text);
      // A directory, a socket, a block device: nothing to replace or write.
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return HostError{"lstat", EINVAL};
    }
  }
  // A regular file, a link (replaced itself, never written through: it may
  // lead anywhere) or nothing yet: the whole text beside it, then one rename.
  std::string temporary;
  const int fd = open_temporary(path, how, &temporary);
  if (fd < 0) return failed(how.temporary.empty() ? "mkostemp" : "open");
  HostError error;
  if (!write_fully(fd, text)) error = failed("write");
  if (::close(fd) != 0 && !error.failed()) error = failed("close");
  if (!error.failed() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failed("rename");
  if (error.failed()) ::unlink(temporary.c_str());
  return error;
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
  // The open never waits: a log FIFO whose reader is gone fails at once
  // instead of holding the run (and the board that waits for it) for ever.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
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
  return !host_rename_no_replace(from, to).failed();
}

HostError host_rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return failed("renameat2");
  // A file system without RENAME_NOREPLACE: a hard link is made only under a
  // free name, and the old name goes once it stands.
  if (::link(from.c_str(), to.c_str()) != 0) return failed("link");
  ::unlink(from.c_str());
  return {};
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
