#pragma once

// The two primitives the signature check needs, from libgcrypt.

#include <array>
#include <cstdint>
#include <span>

namespace hx::update {

using Digest512 = std::array<std::uint8_t, 64>;

Digest512 blake2b_512(std::span<const std::uint8_t> data);

// Ed25519 (RFC 8032, pure) of `message` under `key`.
bool ed25519_verify(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message);

}  // namespace hx::update
