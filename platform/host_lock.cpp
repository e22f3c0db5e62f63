// Host seam for locks between passes: flock on a directory's descriptor.
#include "platform/host_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/host_signals.h"

namespace {

// Between two tries: short against a pass of seconds, long enough not to
// spin.
constexpr long RetryNanoseconds = 20L * 1000 * 1000;

int64_t real_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

HostLockResult host_lock_directory(const std::string& path, int64_t wait_ms, int* fd, uint64_t* device,
                                   uint64_t* inode, int64_t* waited_ms) {
  *waited_ms = 0;
  const int d = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0) return HostLockResult::Failed;
  const int64_t start = real_milliseconds();
  HostLockResult result = HostLockResult::Locked;
  while (flock(d, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result = HostLockResult::Unsupported;
      break;
    }
    if (host_stop_requested()) {
      result = HostLockResult::Stopped;
      break;
    }
    if (real_milliseconds() - start >= wait_ms) {
      result = HostLockResult::Busy;
      break;
    }
    const timespec nap{0, RetryNanoseconds};
    nanosleep(&nap, nullptr);
  }
  *waited_ms = real_milliseconds() - start;
  struct stat st {};
  if (result == HostLockResult::Locked && fstat(d, &st) != 0) result = HostLockResult::Failed;
  if (result != HostLockResult::Locked) {
    close(d);
    return result;
  }
  *fd = d;
  *device = uint64_t(st.st_dev);
  *inode = uint64_t(st.st_ino);
  return result;
}

void host_unlock_directory(int fd) {
  if (fd < 0) return;
  flock(fd, LOCK_UN);
  close(fd);
}
