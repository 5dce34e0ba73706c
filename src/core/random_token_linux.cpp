#include <sys/random.h>

#include "core/crash.h"
#include "core/random_token.h"

namespace hx {

void system_random_bytes(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    // The kernel's generator does not fail once booted.
    HX_CHECK(n > 0);
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace hx
