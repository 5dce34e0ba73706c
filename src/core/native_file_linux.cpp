/*
 * Drives write(2) on a descriptor carried as an integer, shrinking the view by what the kernel
 * took until nothing is left.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/native_file.h"

namespace hx {

Status write_all(NativeFile file, std::string_view bytes) {
  const int fd = static_cast<int>(file);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace hx
