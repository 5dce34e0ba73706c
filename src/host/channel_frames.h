#pragma once

// Framing of channel messages on the byte stream the page reads: a 4-byte
// little-endian payload length, one byte of kind, then the payload. Kind 0
// carries JSON text, kind 1 raw bytes.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace hx::gtk {

enum class FrameKind : std::uint8_t { kJson = 0, kBytes = 1 };

inline constexpr std::size_t kFrameHeaderSize = 5;

// One whole frame: header and payload.
std::vector<std::uint8_t> encode_frame(FrameKind kind, std::span<const std::uint8_t> payload);

struct FrameHeader {
  FrameKind kind;
  std::uint32_t length;
};

// Reads a header; false for a kind this format does not know.
bool decode_frame_header(std::span<const std::uint8_t, kFrameHeaderSize> bytes, FrameHeader& out);

}  // namespace hx::gtk
