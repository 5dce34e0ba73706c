#pragma once

#include <expected>
#include <memory>
#include <string>

#include "capture_sources/source_platform.h"

namespace hx {

// The listing's platform on a display connection of its own. Without an X11
// display (a Wayland session) the error names the reason.
std::expected<std::unique_ptr<SourcePlatform>, std::string> open_x11_source_platform();

}  // namespace hx
