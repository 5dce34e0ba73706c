#pragma once

// What the desktop's ScreenCast portal offers, and whether the shell runs as
// a native Wayland client, where only the portal can show other programs'
// screens and windows.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "capture_sources/capture_source.h"

namespace hx {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";

struct ScreencastOffer {
  std::uint32_t source_types = 0;  // bits: 1 monitors, 2 windows
  std::uint32_t cursor_modes = 0;  // bits: 1 hidden, 2 embedded, 4 metadata
  std::uint32_t version = 0;
};

// Asks the portal on the session bus; the error says why there is none.
std::expected<ScreencastOffer, std::string> query_screencast_offer();

// WAYLAND_DISPLAY is set and the toolkit's display is a Wayland one.
bool native_wayland_session();

// One record per source type the portal offers, monitors first.
std::vector<CaptureSource> portal_source_records(const ScreencastOffer& offer);

}  // namespace hx
