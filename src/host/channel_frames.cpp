/*
 * Packs a channel message into a length-prefixed frame and reads such a header back, byte by byte
 * so the host's byte order does not matter.
 */
#include "host/channel_frames.h"

#include <cstring>

#include "core/crash.h"

namespace hx::gtk {

std::vector<std::uint8_t> encode_frame(FrameKind kind, std::span<const std::uint8_t> payload) {
  // The page reads lengths as 32-bit; a larger message is a caller's bug.
  HX_CHECK(payload.size() <= UINT32_MAX);
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame(kFrameHeaderSize + payload.size());
  // Lowest byte first: a length of 300 is stored as 2c 01 00 00.
  frame[0] = static_cast<std::uint8_t>(length & 0xffu);
  frame[1] = static_cast<std::uint8_t>((length >> 8) & 0xffu);
  frame[2] = static_cast<std::uint8_t>((length >> 16) & 0xffu);
  frame[3] = static_cast<std::uint8_t>((length >> 24) & 0xffu);
  frame[4] = static_cast<std::uint8_t>(kind);
  // An empty span may hold a null pointer, which memcpy must not be given.
  if (!payload.empty()) std::memcpy(frame.data() + kFrameHeaderSize, payload.data(), payload.size());
  return frame;
}

bool decode_frame_header(std::span<const std::uint8_t, kFrameHeaderSize> bytes, FrameHeader& out) {
  // Checked before the cast; on failure out is left untouched.
  if (bytes[4] > static_cast<std::uint8_t>(FrameKind::kBytes)) return false;
  out.kind = static_cast<FrameKind>(bytes[4]);
  out.length = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}

}  // namespace hx::gtk
