#include "capture_video/x11_frame_source.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <fmt/format.h>

#include <cstring>

namespace hx::x11 {

namespace {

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
    if (monitor_) continue;
    switch (event.type) {
      case ConfigureNotify:
        if (event.xconfigure.window == window_) {
          content_ = FrameSize{static_cast<std::uint32_t>(event.xconfigure.width),
                               static_cast<std::uint32_t>(event.xconfigure.height)};
          pending_ = true;
        }
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == window_) gone_ = true;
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
}

bool X11FrameSource::closed() { return false; }

bool X11FrameSource::window_gone() {
  drain_events();
  return gone_;
}

bool X11FrameSource::minimized() { return minimized_; }

std::optional<FrameArrival> X11FrameSource::next_frame() {
  drain_events();
  if (!pending_ || (!monitor_ && !pixmap_)) return std::nullopt;
  // The change stays pending until a read takes it: a frame the pacer drops
  // comes back when it is due, so the last change of a picture that then
  // stands still is never lost.
  if (monitor_) return FrameArrival{};
  return FrameArrival{content_};
}

std::expected<FrameView, std::string> X11FrameSource::read_frame() {
  const FrameSize size = monitor_ ? source_size_ : pixmap_size_;
  if (size.width == 0 || size.height == 0) return std::unexpected("кадр нулевого размера");
  if (!reader_ || reader_->size() != size) {
    reader_.reset();
    auto made = ShmImage::create(display_.get(), visual_, depth_, size);
    if (!made) return std::unexpected(fmt::format("не удалось создать буфер чтения кадра: {}", made.error()));
    reader_.emplace(std::move(*made));
  }
  // Damage is reported once until it is subtracted; subtracting before the
  // read means drawing during the read makes a new frame.
  pending_ = false;
  XDamageSubtract(display_.get(), damage_.get(), None, None);
  const int code = monitor_ ? reader_->read(DefaultRootWindow(display_.get()), monitor_->left, monitor_->top)
                            : reader_->read(pixmap_.get(), 0, 0);
  if (code != Success) {
    if (!monitor_ && (code == BadWindow || code == BadDrawable || code == BadMatch)) {
      drain_events();
      if (gone_) return std::unexpected("окно-источник закрылось — демонстрация остановлена");
    }
    return std::unexpected(fmt::format("не удалось прочитать кадр: XShmGetImage: {}", x_error_text(display_.get(), code)));
  }
  XImage* image = reader_->image();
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
  if (monitor_) return {};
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
