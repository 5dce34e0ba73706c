#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hx::update {

// Standard Base64 with "=" fill, nothing else: no white space, no URL-safe
// alphabet, no missing fill, no bits left over. Nothing for any other text.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace hx::update
