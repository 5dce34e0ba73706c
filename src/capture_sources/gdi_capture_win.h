#pragma once

// Pictures for the source list through GDI: a screen area copied from the
// screen's device context, a window drawn by itself through PrintWindow.
// Both land in a bitmap of their own and are read back as top-down BGRA.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

#include "capture_sources/preview.h"

namespace hx {

// width × height from the virtual-screen point (left, top).
std::expected<BgraImage, std::string> capture_screen_area(std::int32_t left, std::int32_t top, std::uint32_t width,
                                                          std::uint32_t height);

// The window as it draws itself, into a picture of the listed size.
std::expected<BgraImage, std::string> print_window(HWND window, std::uint32_t width, std::uint32_t height);

}  // namespace hx
