// Host seam for local (Unix-domain) stream sockets: the one place that
// connects to one, for the scanner stand-in's talk with a ClamAV daemon.
#pragma once
#include <cstddef>
#include <string>

// How an exchange ended.
enum class SocketExchange {
  Complete,     // the other end closed the connection after its reply
  Unreachable,  // no socket at the path, or nothing accepting on it
  BrokeOff,     // the connection failed before the other end closed it
  TooLong,      // the reply grew past max_reply_bytes
  TimedOut,     // the reply was not complete within timeout_milliseconds
};

// What one exchange may cost: the other end is a separate program, and one
// that floods or never closes must not hold or grow this one without end.
struct SocketBounds {
  size_t max_reply_bytes = 1 << 20;
  int timeout_milliseconds = 60000;  // for the whole exchange, connecting included
};

// Connects to the socket at path, sends the request whole and reads what the
// other end sends until it closes the connection, within bounds. *reply holds
// what arrived (at most max_reply_bytes), also when the exchange did not
// complete.
SocketExchange host_socket_exchange(const std::string& path, const std::string& request, std::string* reply /* OUT */,
                                    const SocketBounds& bounds);
