#include "platform/host_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/host_signals.h"

namespace {

int watch_fd = -1;
std::map<int, size_t> watch_index;  // inotify watch descriptor -> directory index
int wake_fd = -1;

void install_signals() { wake_fd = host_catch_signals_with_wake(); }

}  // namespace

bool host_spool_watch(const std::vector<std::string>& directories) {
  install_signals();
  watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd < 0) return false;
  for (size_t i = 0; i < directories.size(); ++i) {
    const int wd =
        inotify_add_watch(watch_fd, directories[i].c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
    if (wd < 0) {
      close(watch_fd);
      watch_fd = -1;
      watch_index.clear();
      return false;
    }
    watch_index[wd] = i;
  }
  return true;
}

namespace {

void read_watch(HostSpoolChanges* changes) {
  alignas(struct inotify_event) char buffer[16384];
  while (true) {
    const ssize_t n = read(watch_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) changes->overflow = true;
      const auto it = watch_index.find(event->wd);
      if (it != watch_index.end() && event->len > 0) changes->names.emplace_back(it->second, event->name);
      at += ssize_t(sizeof(struct inotify_event) + event->len);
    }
  }
}

}  // namespace

void host_spool_wait(int milliseconds, HostSpoolChanges* changes) {
  install_signals();
  struct pollfd fds[2];
  int n = 0;
  if (wake_fd >= 0) fds[n++] = {wake_fd, POLLIN, 0};
  if (watch_fd >= 0) fds[n++] = {watch_fd, POLLIN, 0};
  if (host_stop_requested()) return;
  if (poll(fds, nfds_t(n), milliseconds) > 0) {
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      if (fds[i].fd == watch_fd)
        read_watch(changes);
      else
        host_drain_wake();
    }
  }
}

std::vector<std::string> host_spool_list(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = opendir(directory.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

bool host_spool_read_file(const std::string& path, size_t max_bytes, std::string* text, double* age) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  text->clear();
  char buffer[4096];
  while (text->size() <= max_bytes) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(buffer, size_t(n));
  }
  close(fd);
  if (text->size() > max_bytes + 1) text->resize(max_bytes + 1);
  if (age) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    *age = double(now.tv_sec - st.st_mtim.tv_sec) + double(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  }
  return true;
}

HostError host_spool_rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  return host_error_from_errno("rename");
}

bool host_spool_lock_directory(const std::string& directory, long* holder) {
  *holder = 0;
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // kept open for the process's life
  // /proc/locks names the holder of a whole-file lock by its device and inode.
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream words(line);
      std::string number, kind, mode, access, pid, where;
      words >> number >> kind;
      if (kind == "->") words >> kind;
      words >> mode >> access >> pid >> where;
      if (kind == "FLOCK" && where == key) *holder = std::atol(pid.c_str());
    }
  }
  close(fd);
  return false;
}

HostError host_spool_directory_writable(const std::string& directory) {
  const std::string probe = directory + "/SGTPROBE." + std::to_string(getpid() % 1000);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(probe.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Whatever was left under the name goes; only a new file is written.
    unlink(probe.c_str());
    fd = open(probe.c_str(), flags, 0600);
  }
  if (fd < 0) return host_error_from_errno("open");
  const HostError wrote = write(fd, "x", 1) == 1 ? HostError{} : host_error_from_errno("write");
  close(fd);
  if (unlink(probe.c_str()) != 0) return host_error_from_errno("unlink");
  return wrote;
}

bool host_spool_entry_age(const std::string& path, double* age, bool* regular) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  *age = double(now.tv_sec - st.st_mtim.tv_sec) + double(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  *regular = S_ISREG(st.st_mode);
  return true;
}

void host_spool_unlink(const std::string& path) { unlink(path.c_str()); }

bool host_spool_is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_spool_is_executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string host_spool_private_directory() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sgtbridge-XXXXXX";
  if (!mkdtemp(pattern.data())) return "";
  return pattern;
}

void host_spool_remove_private_directory(const std::string& directory) {
  if (directory.empty()) return;
  for (const std::string& name : host_spool_list(directory)) unlink((directory + "/" + name).c_str());
  rmdir(directory.c_str());
}

std::string host_spool_clock_text() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[16];
  strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

bool host_spool_pipe(int* read_end, int* write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  *read_end = fds[0];
  *write_end = fds[1];
  return true;
}

bool host_spool_socket_pair(int* bridge_end, int* child_end) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  *bridge_end = fds[0];
  *child_end = fds[1];
  return true;
}

long host_spool_read_available(int fd, char* buffer, size_t size) {
  while (true) {
    const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) return long(n);
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == ENOTSOCK) break;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  const ssize_t n = read(fd, buffer, size);
  if (n > 0) return long(n);
  if (n == 0) return -1;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long host_spool_write_some(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return done > 0 ? long(done) : -1;
  }
  return long(done);
}

void host_spool_close(int fd) {
  if (fd >= 0) close(fd);
}

bool host_spool_exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

uint64_t host_spool_file_stamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return (uint64_t(st.st_ino) << 32) ^ uint64_t(st.st_mtim.tv_sec) * 1000000000ull ^
         uint64_t(st.st_mtim.tv_nsec) ^ uint64_t(st.st_size);
}
