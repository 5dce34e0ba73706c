#pragma once

// The source list's records: one per screen and per shareable window, the
// window facts the rules look at, the limits of one listing, and the title
// and ordering rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_sources/monitors.h"
#include "core/json.h"

namespace hx {

inline constexpr std::size_t kMaxCollectedWindows = 480;
inline constexpr std::size_t kMaxKeptWindows = 120;
inline constexpr std::size_t kWindowPreviewBudget = 40;
inline constexpr std::uint32_t kMaxPreviewWidthPx = 320;
inline constexpr std::size_t kMaxTitleChars = 160;
// What is kept of a title read from another program, for the rules and the
// log; the list shows kMaxTitleChars of it.
inline constexpr std::size_t kMaxReadTitleChars = 1024;
inline constexpr std::size_t kMaxClassNameChars = 256;

struct CaptureSource {
  std::string id;
  std::string kind;  // "screen" or "window"
  std::string title;
  std::string app_name;
  std::uint32_t pid = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string preview;  // a JPEG data URL, or empty
  bool preview_placeholder = true;
  std::optional<std::string> preview_error;
  bool minimized = false;
  std::string icon;  // a PNG data URL for minimized windows, or empty
  std::string window_class;  // for the icon cache; not sent to the page
};

// The record as the page gets it: exactly these keys, in this order.
Json to_json(const CaptureSource& source);

// What the listing knows of one top-level window. The field names follow the
// other system's window model; X11 fills them from EWMH and ICCCM
// properties (see the X11 listing for the mapping).
struct WindowInfo {
  std::string title;
  std::string class_name;
  std::int64_t handle = 0;
  std::int64_t owner = 0;  // 0 when none
  std::uint32_t pid = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool visible = false;
  bool minimized = false;
  bool cloaked = false;
  bool tool_window = false;
  bool no_activate = false;
  bool app_window = false;
};

// "Экран 2 (2560×1440)", "Экран 1 (1920×1080, основной)".
std::string screen_title(const MonitorInfo& monitor);

// The title as listed: line feeds, tabs and carriage returns become blanks;
// beyond 160 Unicode scalar values the first 160 and "…". Not trimmed.
std::string listed_window_title(std::string_view title);

// The screen's record before its preview.
CaptureSource screen_record(const MonitorInfo& monitor);

// Stable: app_name after Unicode lower-casing, then title the same way, then
// id byte by byte.
void sort_window_records(std::vector<CaptureSource>& records);

}  // namespace hx
