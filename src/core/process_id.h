#pragma once

// The shell's own process identifier, for temporary file names and the
// process tree alike.

#include <cstdint>

namespace hx {

std::uint32_t current_process_id();

}  // namespace hx
