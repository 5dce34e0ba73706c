#pragma once

// The top-level windows of the desktop as the listing's WindowInfo records,
// read with the window manager's and the compositor's own calls.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "capture_sources/source_platform.h"

namespace hx {

// Top-most first, at most kMaxCollectedWindows. A refusal of EnumWindows is
// reported with the last Win32 error's text; the windows read until then
// stay.
WindowEnumeration enumerate_win32_windows();

// One window's facts; none for a handle that is no longer a window.
std::optional<WindowInfo> read_win32_window(HWND window);

// The listed size: the window rectangle, each side at least 0; for a
// minimized window its restored rectangle instead when both of its sides are
// positive (the iconic rectangle is the small caption box of the icon).
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};
WindowSize listed_window_size(const RECT& window, bool minimized, const std::optional<RECT>& restored);

// What DwmGetWindowAttribute(DWMWA_CLOAKED) answered: only a successful call
// with a non-zero value counts as cloaked (a system without the compositor,
// or one that does not know the attribute, hides nothing).
bool cloaked_from(HRESULT hr, DWORD value);

// The handle as the identifiers write it, and back.
std::int64_t handle_number(HWND window);
HWND window_of(std::int64_t handle);

}  // namespace hx
