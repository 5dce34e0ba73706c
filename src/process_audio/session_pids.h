#pragma once

// The platform's half of the session enumeration: the process ids of the
// default output device's audio sessions (Linux: the PulseAudio sink inputs
// of the default sink), in the order the sound system lists them.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace hx {

std::expected<std::vector<std::uint32_t>, std::string> default_output_session_pids();

}  // namespace hx
