// Host seam of sgtreview's web page: an HTTP server (cpp-httplib) on a TCP
// address or a unix socket, handing each request to one handler at a time.
#pragma once
#include <functional>
#include <map>
#include <string>

struct WebRequest {
  std::string method;  // GET, POST, ...
  std::string path;
  std::multimap<std::string, std::string> params;  // query and form, decoded
};

struct WebResponse {
  int status = 200;
  std::string type = "text/html; charset=utf-8";
  std::string body;
  std::string location;  // for a redirect
};

using WebHandler = std::function<WebResponse(const WebRequest&)>;

// Serves until the process is stopped. With socket_path set, on a new unix
// socket there (mode 0660) instead of host:port; port 0 takes a free one.
// ready is called once with the address served ("127.0.0.1:PORT" or the
// socket's path) before the first request. Every response carries the page's
// security headers. False with *why when it cannot listen.
bool host_http_serve(const std::string& host, int port, const std::string& socket_path,
                     const WebHandler& handler, const std::function<void(const std::string&)>& ready,
                     std::string* why /* OUT */);
