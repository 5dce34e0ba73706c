#pragma once

#include <unistd.h>

#include "core/scoped.h"

namespace hx {

struct FdTraits {
  using Handle = int;
  static constexpr int invalid() noexcept { return -1; }
  static void close(int fd) noexcept { ::close(fd); }
};

// One open file descriptor, closed exactly once.
using UniqueFd = Scoped<FdTraits>;

}  // namespace hx
