#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hx {

// Standard Base64 with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:<mime>;base64," followed by the Base64 of the bytes.
std::string data_url(std::string_view mime, std::span<const std::uint8_t> bytes);

}  // namespace hx
