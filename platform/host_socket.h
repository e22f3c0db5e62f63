// Host seam for local (Unix-domain) stream sockets: the one place that
// connects to one, for the scanner stand-in's talk with a ClamAV daemon.
#pragma once
#include <string>

// Connects to the socket at path, sends the request whole and reads what the
// other end sends until it closes the connection.
// False when the socket cannot be reached or the exchange breaks off; *reply
// then holds what arrived before.
bool host_socket_exchange(const std::string& path, const std::string& request, std::string* reply /* OUT */);
