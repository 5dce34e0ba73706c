#include "host/ring_seal.h"

#include <fcntl.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace hx::ring {

std::expected<void, std::string> seal_ring_size(int fd) {
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  if (::fcntl(fd, F_ADD_SEALS, kSeals) != 0) {
    return std::unexpected(fmt::format("fcntl(F_ADD_SEALS): {}", std::strerror(errno)));
  }
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return std::unexpected(fmt::format("fcntl(F_GET_SEALS): {}", std::strerror(errno)));
  if ((seals & kSeals) != kSeals) return std::unexpected(fmt::format("the memfd's seals are {:#x}", seals));
  return {};
}

}  // namespace hx::ring
