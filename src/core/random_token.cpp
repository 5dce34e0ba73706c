/*
 * Fetches all the random bytes in one call, then spells them out as text.
 */
#include "core/random_token.h"

namespace hx {

std::string random_token() {
  unsigned char bytes[24];
  system_random_bytes(bytes, sizeof(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof(bytes));
  for (unsigned char b : bytes) {
    // The high half goes first, so 0xA7 becomes "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace hx
