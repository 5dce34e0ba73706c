/*
 * Wraps two Xlib queries, one for a window property and one for a drawable's geometry, so that
 * failure comes back as an empty optional.
 */
#include "x11/resources.h"

namespace hx::x11 {

std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type, long max_items) {
  Property out;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, max_items, False, type, &out.type, &out.format,
                                        &out.count, &after, &data);
  // Ownership is taken before the checks, so the early return frees the buffer too.
  out.data.reset(data);
  if (status != Success || out.type == None || !out.data) return std::nullopt;
  return out;
}

std::optional<DrawableSize> drawable_size(Display* display, Drawable drawable) {
  Window root = None;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  // Zero means failure here, unlike the status of XGetWindowProperty, where Success is zero.
  if (XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth) == 0) return std::nullopt;
  return DrawableSize{width, height};
}

}  // namespace hx::x11
