#pragma once

// The top-level windows of an X desktop in the listing's model, and their
// _NET_WM_ICON.

#include <cstdint>
#include <expected>
#include <string>

#include "capture_sources/preview.h"
#include "capture_sources/source_platform.h"
#include "x11/xlib.h"

namespace hx {

// The window manager's client list, top-most first (_NET_CLIENT_LIST_STACKING,
// else _NET_CLIENT_LIST; without an EWMH window manager the root's mapped
// children). Windows that vanish while they are read are left out.
WindowEnumeration enumerate_x11_windows(Display* display);

// The largest image of the window's _NET_WM_ICON as BGRA.
std::expected<BgraImage, std::string> x11_window_icon(Display* display, Window window);

}  // namespace hx
