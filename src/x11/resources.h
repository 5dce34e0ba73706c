#pragma once

// Owners for the server resources the shell's X clients make (pixmaps,
// damage objects, redirections, images) and the property and geometry reads
// they share. Each owner releases through its own connection.

// Xlib first, through the one door that tames its Status macro.
#include "x11/xlib.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/scoped.h"

namespace hx::x11 {

// A server resource of one connection, released through `Release(display,
// id)` when its owner goes.
template <auto Release>
class XOwned {
 public:
  XOwned() = default;
  XOwned(Display* display, XID id) : display_(display), id_(id) {}
  ~XOwned() { reset(); }
  XOwned(XOwned&& other) noexcept : display_(other.display_), id_(std::exchange(other.id_, None)) {}
  XOwned& operator=(XOwned&& other) noexcept {
    if (this != &other) {
      reset();
      display_ = other.display_;
      id_ = std::exchange(other.id_, None);
    }
    return *this;
  }
  XOwned(const XOwned&) = delete;
  XOwned& operator=(const XOwned&) = delete;

  XID get() const { return id_; }
  // Forgets an id the server never created.
  XID release() { return std::exchange(id_, None); }
  explicit operator bool() const { return id_ != None; }
  void reset() {
    if (id_ != None) Release(display_, std::exchange(id_, None));
  }

 private:
  Display* display_ = nullptr;
  XID id_ = None;
};

inline void free_pixmap(Display* display, XID pixmap) { XFreePixmap(display, pixmap); }
inline void destroy_damage(Display* display, XID damage) { XDamageDestroy(display, damage); }
// The server keeps a window redirected while any client still asks for it,
// so ending our own request leaves other compositing clients alone.
inline void unredirect_window(Display* display, XID window) {
  XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
}

using OwnedPixmap = XOwned<free_pixmap>;
using OwnedDamage = XOwned<destroy_damage>;
using OwnedRedirect = XOwned<unredirect_window>;

inline void destroy_image(XImage* image) { XDestroyImage(image); }
using ImagePtr = ScopedPtr<XImage, destroy_image>;

// One property's value, freed with XFree.
struct Property {
  ScopedPtr<unsigned char, XFree> data;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;

  // Format-32 items travel as C longs in Xlib, 8 bytes each on 64-bit.
  std::span<const unsigned long> longs() const {
    if (format != 32 || !data) return {};
    return {reinterpret_cast<const unsigned long*>(data.get()), count};
  }
  std::string bytes() const {
    if (format != 8 || !data) return {};
    return std::string(reinterpret_cast<const char*>(data.get()), count);
  }
};

// The property of the asked type (AnyPropertyType for any), up to
// `max_items` items; none when the window lacks it or is gone (the caller
// traps the error).
std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type,
                                      long max_items = 1 << 16);

struct DrawableSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// The drawable's size, or none when the server does not answer for it (the
// caller traps the error).
std::optional<DrawableSize> drawable_size(Display* display, Drawable drawable);

}  // namespace hx::x11
