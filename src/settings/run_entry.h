#pragma once

// The Windows autostart registry values as data, kept apart from the
// registry calls so both builds test the rules.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKeyPath =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The marker Task Manager's Startup list reads as enabled.
inline constexpr std::array<std::uint8_t, 12> kStartupApprovedEnabled = {0x02, 0, 0, 0, 0, 0,
                                                                         0,    0, 0, 0, 0, 0};

// The Run value: the executable in double quotes, a space, then the
// arguments joined by spaces (so it ends with the space when there are none).
std::string run_value_text(std::string_view executable, const std::vector<std::string>& args);

// The StartupApproved value allows the start when it is shorter than 8 bytes
// or its last 8 bytes are zero; Windows keeps the time the user switched the
// entry off there. A missing value allows it as well.
bool startup_approved_allows(std::span<const std::uint8_t> value);

}  // namespace hx
