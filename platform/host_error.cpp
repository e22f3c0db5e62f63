// Host errors as values.
#include "platform/host_error.h"

#include <cerrno>
#include <cstring>

std::string HostError::cause() const { return std::strerror(number); }

std::string HostError::text() const { return failed() ? std::string(call) + ": " + cause() : std::string(); }

HostError host_error_from_errno(const char* call) { return HostError{call, errno != 0 ? errno : EIO}; }
