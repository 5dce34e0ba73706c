#pragma once

// An executable's icon as the Windows shell shows it (the extra-large image
// of the system image list, 48 × 48), as top-down BGRA pixels.

#include <expected>
#include <string>

#include "capture_sources/preview.h"

namespace hx {

// COM must be initialised on the calling thread.
std::expected<BgraImage, std::string> shell_icon_pixels(const std::string& path);

}  // namespace hx
