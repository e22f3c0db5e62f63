// Host seam for local (Unix-domain) stream sockets: the one place that
// connects to one, for the scanner stand-in's talk with a ClamAV daemon.
#pragma once
#include <cstddef>
#include <cstdint>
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
// complete. *peer_user (when not null) gets the user ID of the process that
// accepted the connection, as the kernel tells it, or -1 when not connected.
SocketExchange host_socket_exchange(const std::string& path, const std::string& request,
                                    std::string* reply /* OUT */, const SocketBounds& bounds,
                                    int64_t* peer_user /* OUT */ = nullptr);

// This process's user ID, and the ID of a user name of the host's user
// database (-1 when there is no such user).
int64_t host_own_user_id();
int64_t host_user_id(const std::string& name);
