/*
 * Writes a whole byte span to a socket, moving the span forward by however much each send
 * accepted.
 */
#include "platform/gtk/socket_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace hx::gtk {

bool send_all(int socket, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace hx::gtk
