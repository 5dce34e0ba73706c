#pragma once

// What a second launch hands to the running instance over the
// single-instance socket: a 4-byte little-endian length, then a JSON object
// {"args": [...], "cwd": "...", "startup_id": "..."}.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace hx::gtk {

struct InstanceMessage {
  std::vector<std::string> args;
  std::string cwd;
  // The launcher's startup-notification id, which lets the window manager
  // accept the running instance's window coming to the front.
  std::string startup_id;
};

// Anything larger is not a hand-over of ours.
inline constexpr std::uint32_t kMaxInstanceMessage = 1u << 20;

// Length prefix plus body, ready to write.
std::string encode_instance_message(const InstanceMessage& message);

// The body's length from the 4-byte prefix, or an error when it is too large.
std::expected<std::uint32_t, std::string> decode_instance_length(std::string_view prefix);

std::expected<InstanceMessage, std::string> decode_instance_body(std::string_view body);

// The pieces of a NUL-separated list such as /proc/self/cmdline.
std::vector<std::string> split_nul_list(std::string_view text);

}  // namespace hx::gtk
