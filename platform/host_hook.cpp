// Host seam for a board's upload hook: /proc for process identities, the
// standard handles, a non-blocking read of a regular file.
#include "platform/host_hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_outputs.h"

namespace {

std::string boot_id() {
  std::string text;
  if (!host_read_whole_file("/proc/sys/kernel/random/boot_id", 128, &text)) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool host_process_identity(long pid, std::string* identity) {
  if (pid <= 0) return false;
  std::string stat;
  if (!host_read_whole_file("/proc/" + std::to_string(pid) + "/stat", 4096, &stat) || stat.empty())
    return false;
  // The command name (field 2) is in parentheses and may hold blanks and
  // parentheses itself: the fields are counted after its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  size_t at = close + 1;
  // Field 3 is the state: a zombie (or a process being reaped) has ended,
  // whatever its parent does about it.
  if (at + 1 < stat.size() && (stat[at + 1] == 'Z' || stat[at + 1] == 'X')) return false;
  // The start time is field 22.
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return false;
  }
  const size_t end = stat.find(' ', at + 1);
  const std::string start = stat.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  if (start.empty() || start.find_first_not_of("0123456789") != std::string::npos) return false;
  *identity = boot_id() + ":" + start;
  return true;
}

void host_hook_detach(const std::string& log_path) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
  }
  if (!log_path.empty()) {
    const int log = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
      ::close(log);
    }
  }
  if (null > STDERR_FILENO) ::close(null);
  // The board's sockets, its terminal and whatever else it left open: none
  // is this program's to hold, nor its children's.
  if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return;
  const long last = ::sysconf(_SC_OPEN_MAX);
  for (int fd = STDERR_FILENO + 1; fd < (last > 0 && last < 65536 ? last : 65536); ++fd) ::close(fd);
}

HostReadResult host_read_regular_file(const std::string& path, size_t max, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return HostReadResult::CannotOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISCHR(st.st_mode) ? HostReadResult::CharacterDevice : HostReadResult::NotRegular;
  }
  text->clear();
  char buffer[8192];
  HostReadResult result = HostReadResult::Ok;
  while (text->size() < max) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result = HostReadResult::ReadError;
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  if (text->size() > max) text->resize(max);
  ::close(fd);
  return result;
}

bool host_open_plain_file(const std::string& path, int* fd) {
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) return false;
  struct stat st {};
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(opened);
    return false;
  }
  *fd = opened;
  return true;
}
