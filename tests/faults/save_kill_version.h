#pragma once

// The versions the helper writes, one after the other: version n is a
// complete, recognisable file, large enough that a save takes a while and a
// torn one could not pass for another version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace hx::faults {

DesktopSettings settings_version(std::uint64_t n);

// The version number of a file that is exactly some version's bytes, or
// nothing for anything else (torn, empty, damaged).
std::optional<std::uint64_t> version_of(std::string_view bytes);

}  // namespace hx::faults
