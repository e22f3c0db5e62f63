// Local stream sockets of the host.
#include "platform/host_socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

int64_t now_milliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until fd is ready for events or the deadline passes; false on the
// deadline (or a failing poll).
bool wait_ready(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - now_milliseconds();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, int(left > 1000000 ? 1000000 : left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

int64_t host_own_user_id() { return int64_t(getuid()); }

// Read from /etc/passwd itself: the stand-ins are linked statically, where
// the C library's user lookup would need its shared modules at run time. A
// daemon's user is a local system user, listed there.
int64_t host_user_id(const std::string& name) {
  if (name.empty() || name.find(':') != std::string::npos) return -1;
  std::ifstream in("/etc/passwd");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    const size_t uid = line.find(':', name.size() + 1);
    if (uid == std::string::npos) return -1;
    int64_t value = 0;
    size_t i = uid + 1;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < (int64_t(1) << 32); ++i)
      value = value * 10 + (line[i] - '0');
    return i > uid + 1 && i < line.size() && line[i] == ':' ? value : -1;
  }
  return -1;
}

SocketExchange host_socket_exchange(const std::string& path, const std::string& request, std::string* reply,
                                    const SocketBounds& bounds, int64_t* peer_user) {
  reply->clear();
  if (peer_user) *peer_user = -1;
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return SocketExchange::Unreachable;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SocketExchange::Unreachable;
  const int64_t deadline =
      now_milliseconds() + (bounds.timeout_milliseconds > 0 ? bounds.timeout_milliseconds : 0);

  SocketExchange outcome = SocketExchange::Complete;
  // A listener whose queue is full refuses a non-blocking connect on a unix
  // socket with EAGAIN: the socket is then not connected at all (nothing
  // tells when it could be), so the connect is tried again, a millisecond
  // apart, until the deadline. Taking EAGAIN for a connect in progress would
  // read the unconnected socket's end of file as an empty answer.
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && now_milliseconds() < deadline) {
      poll(nullptr, 0, 1);
      continue;
    }
    if (errno != EINPROGRESS) {
      close(fd);
      return errno == EAGAIN ? SocketExchange::TimedOut : SocketExchange::Unreachable;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (!wait_ready(fd, POLLOUT, deadline)) {
      close(fd);
      return SocketExchange::TimedOut;
    }
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      close(fd);
      return SocketExchange::Unreachable;
    }
    break;
  }
  if (peer_user) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
      *peer_user = int64_t(credentials.uid);
  }
  for (size_t sent = 0; outcome == SocketExchange::Complete && sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) outcome = SocketExchange::TimedOut;
    } else {
      outcome = SocketExchange::BrokeOff;
    }
  }
  char buffer[4096];
  while (outcome == SocketExchange::Complete) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      const size_t room = bounds.max_reply_bytes - reply->size();
      reply->append(buffer, size_t(n) < room ? size_t(n) : room);
      if (size_t(n) > room) outcome = SocketExchange::TooLong;
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_ready(fd, POLLIN, deadline)) outcome = SocketExchange::TimedOut;
    } else {
      outcome = SocketExchange::BrokeOff;
    }
  }
  close(fd);
  return outcome;
}
