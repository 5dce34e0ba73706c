#pragma once

#include <filesystem>

namespace hx::detail {

// The folder the log folder lives in, before the identifier is joined:
// LOCALAPPDATA on Windows, the XDG state home on Linux, else the system
// temporary folder. Read anew on every call, never cached, so a changed
// environment takes effect at the next open.
std::filesystem::path log_base_folder();

}  // namespace hx::detail
