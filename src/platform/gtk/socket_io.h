#pragma once

#include <span>
#include <string_view>

namespace hx::gtk {

// Sends everything on a connected socket, retrying short and interrupted
// sends. A peer that has gone answers false rather than raising SIGPIPE.
bool send_all(int socket, std::span<const unsigned char> bytes);

inline bool send_all(int socket, std::string_view text) {
  return send_all(socket, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace hx::gtk
