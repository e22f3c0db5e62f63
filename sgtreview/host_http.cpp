// Host seam of sgtreview's web page, on Debian's cpp-httplib.
#include "sgtreview/host_http.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t BodyLimit = 64 * 1024;  // a form of a reason and a few fields

// Nothing from another origin: no framing, no outside script, style or
// image, forms only to this page, no referrer (the token is in the URL).
void secure(httplib::Response& res) {
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                 "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

// A server that listens on a socket made here: this cpp-httplib binds only
// TCP addresses itself, and the socket it serves is its protected member.
class SocketServer : public httplib::Server {
 public:
  bool listen_on(int fd) {
    svr_sock_ = fd;
    return listen_after_bind();
  }
};

}  // namespace

bool host_http_serve(const std::string& host, int port, const std::string& socket_path,
                     const WebHandler& handler, const std::function<void(const std::string&)>& ready,
                     std::string* why) {
  SocketServer server;
  std::mutex one_at_a_time;
  auto route = [&](const httplib::Request& req, httplib::Response& res) {
    WebRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.params.emplace(name, value);
    WebResponse response;
    {
      std::lock_guard<std::mutex> guard(one_at_a_time);
      response = handler(request);
    }
    secure(res);
    res.status = response.status;
    if (!response.location.empty()) res.set_header("Location", response.location);
    res.set_content(response.body, response.type.c_str());
  };
  server.set_payload_max_length(BodyLimit);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_max_count(20);
  for (const char* pattern : {"/", "/[a-z.]+"}) {
    server.Get(pattern, route);
    server.Post(pattern, route);
  }
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    secure(res);
    if (res.body.empty())
      res.set_content("<!DOCTYPE html><title>sgtreview</title><p>Not here.</p>\n", "text/html");
  });
  if (!socket_path.empty()) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || socket_path.size() >= sizeof address.sun_path) {
      *why = socket_path + ": not a socket path that can be used";
      if (fd >= 0) ::close(fd);
      return false;
    }
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // A socket left by a server that was stopped (SIGTERM, SIGKILL) nobody
    // listens on: it is removed, so that the next start can bind. A live
    // server's socket, or anything but a socket, stays.
    struct stat st {};
    if (::lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
          errno == ECONNREFUSED)
        ::unlink(socket_path.c_str());
      if (probe >= 0) ::close(probe);
    }
    // Only the owner and the group (the board's web server) may connect:
    // made under a mask that leaves others out, then set to rw-rw----.
    const mode_t mask = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound != 0 || ::chmod(socket_path.c_str(), 0660) != 0 || ::listen(fd, 16) != 0) {
      *why = socket_path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    ready(socket_path);
    const bool served = server.listen_on(fd);
    ::unlink(socket_path.c_str());
    return served;
  }
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    *why = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  ready(host + ":" + std::to_string(bound));
  return server.listen_after_bind();
}
