#pragma once

// Writing to the system's own file kind, which portable code carries as one
// integer: an int descriptor on Linux, a HANDLE on Windows.

#include <cstdint>
#include <string_view>

#include "core/json.h"

namespace hx {

using NativeFile = std::intptr_t;

// Writes everything, retrying short and interrupted writes; the error is the
// system's text.
Status write_all(NativeFile file, std::string_view bytes);

}  // namespace hx
