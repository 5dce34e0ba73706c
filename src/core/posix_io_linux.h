#pragma once

// The two pieces every POSIX file step of the shell needs: the system's own
// text for an errno value, and an open() that a signal cannot interrupt.

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hx {

inline std::string errno_text(int error) { return std::generic_category().message(error); }

inline int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace hx
