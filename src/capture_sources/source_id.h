#pragma once

// The identifiers the source list hands out and the share accepts:
// "screen:<index>" (0-based monitor index) and "window:<handle>" (the
// window handle as a signed decimal integer; on X11 the window's XID).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace hx {

struct ScreenSource {
  std::uint32_t index = 0;
  bool operator==(const ScreenSource&) const = default;
};
struct WindowSource {
  std::int64_t handle = 0;
  bool operator==(const WindowSource&) const = default;
};
// The portal's source-type bit: 1 monitors, 2 windows.
struct PortalSource {
  std::uint32_t type = 0;
  bool operator==(const PortalSource&) const = default;
};
using SourceId = std::variant<ScreenSource, WindowSource, PortalSource>;

inline constexpr std::uint32_t kPortalMonitors = 1;
inline constexpr std::uint32_t kPortalWindows = 2;

// White space around the identifier is dropped; "window:" takes a non-zero
// signed 64-bit decimal, "screen:" an unsigned 32-bit decimal with an
// optional "+"; "portal:" only "monitor" or "window". Anything else is none.
std::optional<SourceId> parse_source_id(std::string_view text);

std::string screen_source_id(std::uint32_t index);
std::string window_source_id(std::int64_t handle);
// "portal:monitor" or "portal:window".
std::string portal_source_id(std::uint32_t type);

}  // namespace hx
