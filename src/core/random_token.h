#pragma once

// Secrets the shell hands to one page script or one request: random bytes
// from the system's generator, in lower-case hexadecimal.

#include <cstddef>
#include <string>

namespace hx {

// 24 random bytes as 48 hexadecimal digits.
std::string random_token();

// Fills `out` with `size` bytes from the system's generator; a failure is a
// broken invariant (a guessable secret would let other frames in).
void system_random_bytes(unsigned char* out, std::size_t size);

}  // namespace hx
