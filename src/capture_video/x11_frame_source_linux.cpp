#include "capture_video/x11_frame_source.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <fmt/format.h>

#include <cstring>

#include "capture_sources/monitors_linux.h"
#include "capture_video/pointer_blend.h"
#include "core/scoped.h"

namespace hx::x11 {

namespace {

// How often a still picture looks whether the pointer moved: about the
// fastest share's frame interval.
constexpr std::chrono::milliseconds kPointerLook{15};

// The pointer's whole image fits in this much around its hotspot; a move
// that far from the picture cannot show in it.
constexpr int kPointerReach = 256;

// A monitor missing this long is gone; meanwhile it is looked for this often.
constexpr std::chrono::milliseconds kMonitorGrace{1000};
constexpr std::chrono::milliseconds kMonitorLook{50};

bool has_hidden_state(Display* display, Window window, Atom state, Atom hidden) {
  XErrorTrap trap(display);
  const auto atoms = read_property(display, window, state, XA_ATOM, 64);
  if (!atoms || atoms->type != XA_ATOM) return false;
  const auto list = atoms->longs();
  return std::find(list.begin(), list.end(), hidden) != list.end();
}

}  // namespace

X11FrameSource::X11FrameSource(DisplayPtr display, int damage_event_base, std::optional<MonitorInfo> monitor,
                               Window window)
    : display_(std::move(display)), damage_event_base_(damage_event_base), monitor_(std::move(monitor)),
      window_(window) {
  trap_.emplace(display_.get());
}

FrameSize X11FrameSource::initial_size() {
  if (monitor_) return {monitor_->width, monitor_->height};
  XWindowAttributes attributes{};
  XErrorTrap trap(display_.get());
  if (!XGetWindowAttributes(display_.get(), window_, &attributes) || trap.sync() != Success) {
    gone_ = true;
    return {};
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  border_ = static_cast<std::uint32_t>(std::max(attributes.border_width, 0));
  return {static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height)};
}

Status X11FrameSource::start(FrameSize size) {
  Display* d = display_.get();
  if (monitor_) {
    const int screen = DefaultScreen(d);
    visual_ = DefaultVisual(d, screen);
    depth_ = DefaultDepth(d, screen);
    XErrorTrap trap(d);
    damage_ = {d, XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty)};
    if (int code = trap.sync(); code != Success) {
      return std::unexpected(fmt::format("не удалось захватить экран: XDamageCreate: {}", x_error_text(d, code)));
    }
    // A change of the layout reaches the root as a ConfigureNotify (also a
    // monitor set or removed without a mode change) and as RandR's screen
    // change.
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    int randr_error_base = 0;
    if (XRRQueryExtension(d, &randr_event_base_, &randr_error_base)) {
      XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask);
    } else {
      randr_event_base_ = -1;
    }
    content_ = size;
  } else {
    XErrorTrap trap(d);
    XSelectInput(d, window_, StructureNotifyMask | PropertyChangeMask);
    // Automatic redirection keeps the window on screen as before while the
    // server renders it into a pixmap of its own that we can read; it ends
    // with this connection at the latest.
    XCompositeRedirectWindow(d, window_, CompositeRedirectAutomatic);
    redirect_ = {d, window_};
    damage_ = {d, XDamageCreate(d, window_, XDamageReportNonEmpty)};
    if (int code = trap.sync(); code != Success) {
      if (code == BadWindow || code == BadDrawable) gone_ = true;
      return std::unexpected(fmt::format("не удалось захватить окно: {}", x_error_text(d, code)));
    }
    net_wm_state_ = XInternAtom(d, "_NET_WM_STATE", False);
    net_wm_state_hidden_ = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    minimized_ = has_hidden_state(d, window_, net_wm_state_, net_wm_state_hidden_);
    content_ = size;
    name_pixmap();
  }
  source_size_ = size;
  pending_ = true;  // the first frame goes out at once, whatever changes

  int fixes_error_base = 0;
  pointer_ = XFixesQueryExtension(d, &fixes_event_base_, &fixes_error_base) != False;
  if (pointer_) XFixesSelectCursorInput(d, DefaultRootWindow(d), XFixesDisplayCursorNotifyMask);
  return {};
}

void X11FrameSource::name_pixmap() {
  Display* d = display_.get();
  pixmap_.reset();
  // An unmapped (minimised) window has no pixmap; MapNotify names it again.
  XErrorTrap trap(d);
  OwnedPixmap pixmap(d, XCompositeNameWindowPixmap(d, window_));
  const auto size = drawable_size(d, pixmap.get());
  if (trap.sync() != Success || !size) {
    // A name that failed is no pixmap: nothing to free.
    (void)pixmap.release();
    return;
  }
  pixmap_ = std::move(pixmap);
  pixmap_size_ = {size->width, size->height};
}

void X11FrameSource::drain_events() {
  Display* d = display_.get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == damage_event_base_ + XDamageNotify) {
      pending_ = true;
      continue;
    }
    if (pointer_ && event.type == fixes_event_base_ + XFixesCursorNotify) {
      // A new shape: looked at with the next look at the pointer.
      last_pointer_.reset();
      continue;
    }
    if (monitor_) {
      if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        layout_changed_ = true;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(d)) {
        XRRUpdateConfiguration(&event);
        layout_changed_ = true;
      }
      continue;
    }
    switch (event.type) {
      case ConfigureNotify:
        if (event.xconfigure.window == window_) {
          content_ = FrameSize{static_cast<std::uint32_t>(event.xconfigure.width),
                               static_cast<std::uint32_t>(event.xconfigure.height)};
          border_ = static_cast<std::uint32_t>(std::max(event.xconfigure.border_width, 0));
          pending_ = true;
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) gone_ = true;
        break;
      case ReparentNotify:
        if (event.xreparent.window == window_) toplevel_ = None;
        break;
      case MapNotify:
        // Mapping gives the window a new backing pixmap; the old one keeps
        // the last picture from before it was unmapped.
        if (event.xmap.window == window_) {
          name_pixmap();
          pending_ = static_cast<bool>(pixmap_);
        }
        break;
      case PropertyNotify:
        if (event.xproperty.atom == net_wm_state_) {
          minimized_ = has_hidden_state(d, window_, net_wm_state_, net_wm_state_hidden_);
        }
        break;
      default:
        break;
    }
  }
  if (layout_changed_ || (missing_since_ && std::chrono::steady_clock::now() >= next_monitor_look_)) {
    layout_changed_ = false;
    follow_monitor();
  }
}

void X11FrameSource::follow_monitor() {
  std::optional<MonitorInfo> now;
  for (MonitorInfo& m : enumerate_monitors_logged(display_.get())) {
    // Found by its output's name; a monitor without one keeps its place.
    if (monitor_->name.empty() ? m.index == monitor_->index : m.name == monitor_->name) {
      now = std::move(m);
      break;
    }
  }
  const auto at = std::chrono::steady_clock::now();
  next_monitor_look_ = at + kMonitorLook;
  if (!now || now->width == 0 || now->height == 0) {
    if (!missing_since_) missing_since_ = at;
    if (at - *missing_since_ >= kMonitorGrace) screen_gone_ = true;
    return;
  }
  missing_since_.reset();
  if (now->left != monitor_->left || now->top != monitor_->top || now->width != monitor_->width ||
      now->height != monitor_->height) {
    pending_ = true;
  }
  content_ = FrameSize{now->width, now->height};
  monitor_ = std::move(*now);
}

bool X11FrameSource::closed() {
  if (!monitor_) return false;
  drain_events();
  return screen_gone_;
}

bool X11FrameSource::window_gone() {
  drain_events();
  return gone_;
}

bool X11FrameSource::minimized() { return minimized_; }

std::optional<FrameArrival> X11FrameSource::next_frame() {
  drain_events();
  if (!pending_ && pointer_changed()) pending_ = true;
  if (!pending_ || (!monitor_ && !pixmap_) || missing_since_) return std::nullopt;
  // The change stays pending until a read takes it: a frame the pacer drops
  // comes back when it is due, so the last change of a picture that then
  // stands still is never lost.
  return FrameArrival{content_};
}

std::optional<std::pair<int, int>> X11FrameSource::origin() {
  if (monitor_) return std::pair{monitor_->left, monitor_->top};
  Display* d = display_.get();
  XErrorTrap trap(d);
  int x = 0;
  int y = 0;
  Window child = None;
  // The inside of the window: its border lies outside (0, 0).
  if (!XTranslateCoordinates(d, window_, DefaultRootWindow(d), 0, 0, &x, &y, &child) || trap.sync() != Success) {
    return std::nullopt;
  }
  return std::pair{x, y};
}

bool X11FrameSource::pointer_over_window(int x, int y) {
  Display* d = display_.get();
  const Window root = DefaultRootWindow(d);
  XErrorTrap trap(d);
  if (toplevel_ == None) {
    // The window's ancestor among the root's children: its frame under a
    // window manager, else the window itself.
    Window at = window_;
    for (int depth = 0; depth < 64; ++depth) {
      Window root_back = None;
      Window parent = None;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, at, &root_back, &parent, &children, &count)) return false;
      if (children != nullptr) XFree(children);
      if (parent == root || parent == None) break;
      at = parent;
    }
    toplevel_ = at;
  }
  Window root_back = None;
  Window child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, root, &root_back, &child, &root_x, &root_y, &win_x, &win_y, &mask)) return false;
  if (trap.sync() != Success) return false;
  // Over another window that lies on top of this one, the pointer is not
  // in this one's picture.
  if (child != toplevel_) return false;
  const auto at = origin();
  if (!at) return false;
  return x >= at->first && y >= at->second && x < at->first + static_cast<int>(source_size_.width) &&
         y < at->second + static_cast<int>(source_size_.height);
}

bool X11FrameSource::pointer_changed() {
  if (!pointer_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_pointer_look_) return false;
  next_pointer_look_ = now + kPointerLook;
  Display* d = display_.get();
  Window root_back = None;
  Window child = None;
  int x = 0, y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XErrorTrap trap(d);
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &x, &y, &win_x, &win_y, &mask) ||
      trap.sync() != Success) {
    return false;
  }
  if (last_pointer_ && last_pointer_->first == x && last_pointer_->second == y) return false;
  last_pointer_ = std::pair{x, y};
  // A pointer in the last frame must be taken out of it; one near the
  // picture may be coming into it.
  if (pointer_drawn_) return true;
  if (monitor_) {
    return x > monitor_->left - kPointerReach && y > monitor_->top - kPointerReach &&
           x < monitor_->left + static_cast<int>(monitor_->width) + kPointerReach &&
           y < monitor_->top + static_cast<int>(monitor_->height) + kPointerReach;
  }
  return pointer_over_window(x, y);
}

void X11FrameSource::draw_pointer(XImage* image, FrameSize size) {
  pointer_drawn_ = false;
  if (!pointer_) return;
  Display* d = display_.get();
  XErrorTrap trap(d);
  ScopedPtr<XFixesCursorImage, XFree> cursor(XFixesGetCursorImage(d));
  if (trap.sync() != Success || !cursor) return;
  const XFixesCursorImage& c = *cursor.get();
  last_pointer_ = std::pair{static_cast<int>(c.x), static_cast<int>(c.y)};
  if (!monitor_ && !pointer_over_window(c.x, c.y)) return;
  const auto at = origin();
  if (!at || c.width == 0 || c.height == 0) return;
  // The image's pixels come as longs; only their low 32 bits carry ARGB.
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(c.width) * c.height);
  for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<std::uint32_t>(c.pixels[i]);
  const PointerPicture picture{argb, c.width, c.height, static_cast<std::int64_t>(c.x) - c.xhot - at->first,
                               static_cast<std::int64_t>(c.y) - c.yhot - at->second};
  const std::size_t stride = static_cast<std::size_t>(image->bytes_per_line);
  std::span<std::uint8_t> pixels(reinterpret_cast<std::uint8_t*>(image->data), stride * size.height);
  pointer_drawn_ = blend_pointer(pixels, stride, size, picture);
}

FrameSize X11FrameSource::window_buffer_size() const {
  // The window's pixmap holds its border around the picture; the window's
  // size, and so the share, is the inside only.
  const std::uint32_t frame = 2 * border_;
  if (pixmap_size_.width <= frame || pixmap_size_.height <= frame) return {};
  return {pixmap_size_.width - frame, pixmap_size_.height - frame};
}

std::expected<FrameView, std::string> X11FrameSource::read_frame() {
  const FrameSize size = monitor_ ? source_size_ : window_buffer_size();
  if (size.width == 0 || size.height == 0) return std::unexpected("кадр нулевого размера");
  if (!reader_ || reader_->size() != size) {
    reader_.reset();
    auto made = ShmImage::create(display_.get(), visual_, depth_, size);
    if (!made) return std::unexpected(fmt::format("не удалось создать буфер чтения кадра: {}", made.error()));
    reader_.emplace(std::move(*made));
    reader_holds_picture_ = false;
  }
  // Damage is reported once until it is subtracted; subtracting before the
  // read means drawing during the read makes a new frame.
  pending_ = false;
  XDamageSubtract(display_.get(), damage_.get(), None, None);
  const int code = monitor_ ? reader_->read(DefaultRootWindow(display_.get()), monitor_->left, monitor_->top)
                            : reader_->read(pixmap_.get(), static_cast<int>(border_), static_cast<int>(border_));
  bool stale = false;
  if (code != Success) {
    if (!monitor_ && (code == BadWindow || code == BadDrawable || code == BadMatch)) {
      drain_events();
      if (gone_) return std::unexpected("окно-источник закрылось — демонстрация остановлена");
    }
    if (monitor_ && code == BadMatch && reader_holds_picture_) {
      // The monitor shrank or went between the last look and the read: the
      // last picture goes once more, and the next pass follows the change
      // (or the grace for a missing monitor runs out).
      const MonitorInfo before = *monitor_;
      follow_monitor();
      if (missing_since_ || monitor_->width != before.width || monitor_->height != before.height ||
          monitor_->left != before.left || monitor_->top != before.top) {
        pending_ = true;
        stale = true;
      }
    }
    if (!stale) {
      return std::unexpected(fmt::format("не удалось прочитать кадр из видеопамяти: XShmGetImage: {}",
                                         x_error_text(display_.get(), code)));
    }
  }
  XImage* image = reader_->image();
  if (!stale) draw_pointer(image, size);
  reader_holds_picture_ = true;
  const std::size_t row = static_cast<std::size_t>(size.width) * 4;
  const auto* data = reinterpret_cast<const std::uint8_t*>(image->data);
  if (static_cast<std::size_t>(image->bytes_per_line) == row) {
    return FrameView{{data, row * size.height}, size};
  }
  packed_.resize(row * size.height);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    std::memcpy(packed_.data() + row * y, data + static_cast<std::size_t>(image->bytes_per_line) * y, row);
  }
  return FrameView{packed_, size};
}

bool X11FrameSource::has_reader() const { return reader_.has_value(); }

void X11FrameSource::discard_reader() {
  reader_.reset();
  packed_ = {};
}

Status X11FrameSource::recreate_pool(FrameSize size) {
  source_size_ = size;
  if (monitor_) {
    pending_ = true;
    return {};
  }
  // A resized window has a new pixmap; the named one keeps the old size.
  name_pixmap();
  if (!pixmap_) return std::unexpected("XCompositeNameWindowPixmap: окно не отображается");
  pending_ = true;
  return {};
}

Status X11FrameSource::hand_back_buffers() {
  // The shared-memory image is this source's frame buffer: a still source
  // gives its memory back until the next frame makes a new one.
  reader_.reset();
  packed_ = {};
  return {};
}

}  // namespace hx::x11
