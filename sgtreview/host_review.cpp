// Host seam of sgtreview (POSIX).
#include "sgtreview/host_review.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

extern char** environ;

namespace {

bool write_fully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
}

int64_t now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

std::string host_random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char* const Digits = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token.push_back(Digits[b >> 4]);
    token.push_back(Digits[b & 15]);
  }
  return token;
}

int host_lock_entry(const std::string& lock_path, int* fd) {
  *fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*fd < 0) return -1;
  if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return 0;
  const int e = errno;
  ::close(*fd);
  *fd = -1;
  return e == EWOULDBLOCK ? 1 : -1;
}

void host_unlock_entry(int fd) {
  if (fd >= 0) ::close(fd);
}

bool host_copy_new(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_fully(out, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool host_move_new(const std::string& from, const std::string& to, std::string* why) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = from + " is no longer a regular file";
    return false;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) {
    *why = to + " exists already; nothing is written over";
    return false;
  }
  if (errno != EXDEV) {
    *why = to + ": " + std::strerror(errno);
    return false;
  }
  // Another file system: a copy under a private name beside the target,
  // linked in under the target's name only when that is still free.
  const std::string aside = parent_of(to) + "/.sgtreview-" + std::to_string(::getpid()) + ".tmp";
  ::unlink(aside.c_str());
  if (!host_copy_new(from, aside)) {
    *why = "the copy to " + aside + " could not be made";
    return false;
  }
  if (::link(aside.c_str(), to.c_str()) != 0) {
    *why = to + (errno == EEXIST ? " exists already; nothing is written over"
                                 : ": " + std::string(std::strerror(errno)));
    ::unlink(aside.c_str());
    return false;
  }
  ::unlink(aside.c_str());
  if (::unlink(from.c_str()) != 0) {
    *why = to + " was made, but " + from + " could not be removed";
    return false;
  }
  return true;
}

bool host_append_bytes(const std::string& path, const std::string& bytes) {
  // The open never waits: a FIFO nobody reads fails at once instead of
  // holding the action (and the page) for ever; with its reader there, the
  // writes wait for it as any writer's do.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  const bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
                  write_fully(fd, bytes.data(), bytes.size());
  return ::close(fd) == 0 && ok;
}

bool host_private_directory(std::string* path) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sgtreview.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return false;
  *path = name.data();
  return true;
}

int host_run_program(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                     int timeout_ms, size_t max, std::string* output) {
  output->clear();
  if (argv.empty()) return -1;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  // Everything the child gets is prepared before the fork.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool overridden = false;
    for (const std::string& s : settings)
      if (entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) overridden = true;
    if (!overridden) environment.push_back(entry);
  }
  for (const std::string& s : settings)
    if (s.find('=') + 1 < s.size()) environment.push_back(s);
  std::vector<char*> args, envs;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) envs.push_back(const_cast<char*>(e.c_str()));
  envs.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::setpgid(0, 0);
    ::execve(args[0], args.data(), envs.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  const int64_t deadline = now_ms() + timeout_ms;
  bool killed = false;
  char buffer[8192];
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < max) output->append(buffer, std::min(static_cast<size_t>(n), max - output->size()));
  }
  ::close(pipe_fds[0]);
  // A child that closed its output may still run: it gets the rest of the
  // time, then is killed, so that the wait is bounded too.
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    if (ended == 0 && now_ms() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      killed = true;
    } else if (ended == 0) {
      ::usleep(10000);
    }
  }
  if (killed || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool host_read_line(std::string* line) { return static_cast<bool>(std::getline(std::cin, *line)); }
