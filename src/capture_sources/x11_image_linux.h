#pragma once

// Pixels out of the X server: the root's area of a screen and a window's own
// picture through XComposite, converted to top-down BGRA.

#include <cstdint>
#include <expected>
#include <string>

#include "capture_sources/preview.h"
#include "x11/xlib.h"

namespace hx {

struct ChannelMasks {
  unsigned long red = 0;
  unsigned long green = 0;
  unsigned long blue = 0;
};

// A ZPixmap image of a TrueColor drawable as opaque BGRA. Images of
// pixmaps carry no visual, so the masks come from the caller then.
std::expected<BgraImage, std::string> ximage_to_bgra(const XImage& image, ChannelMasks masks);

std::expected<BgraImage, std::string> grab_root_area(Display* display, int left, int top, std::uint32_t width,
                                                     std::uint32_t height);

// The window's content as the server keeps it off screen while it is
// redirected (whole, even where other windows cover it); without the
// Composite extension the visible part of the window itself, with a note.
std::expected<BgraImage, std::string> grab_window(Display* display, Window window);

}  // namespace hx
