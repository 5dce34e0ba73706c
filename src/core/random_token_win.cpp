#include <windows.h>
#include <bcrypt.h>

#include "core/crash.h"
#include "core/random_token.h"

namespace hx {

void system_random_bytes(unsigned char* out, std::size_t size) {
  // The system-preferred generator needs no algorithm handle and does not
  // fail for sizes that fit a ULONG.
  HX_CHECK(size <= 0xFFFFFFFFu);
  const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  HX_CHECK(status >= 0);
}

}  // namespace hx
