/*
 * Chooses between two ways to capture: the desktop portal with PipeWire, or X11 with its shared
 * memory, Composite and Damage extensions. resolve_share_source turns a parsed identifier into a
 * ShareSource, and open_frame_source later picks the path by the kind it holds. No connection is
 * kept between these steps: each opens its own display, and only the one made in open_frame_source
 * lives on, inside the frame source.
 */
#include "capture_video/video_platform.h"
#include "x11/xlib.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <fmt/format.h>

#include <cstdlib>

#include "capture_sources/portal_offer_linux.h"
#include "capture_video/pipewire_frame_source_linux.h"
#include "capture_video/portal_screencast_linux.h"
#include "capture_video/portal_tokens.h"
#include "capture_video/x11_frame_source.h"
#include "core/log.h"
#include "x11/display.h"

namespace hx {

namespace {

// The display with every extension a share uses, or why not.
struct CaptureDisplay {
  x11::DisplayPtr display;
  int damage_event_base = 0;
};

// The connection's own failure texts, in the words the source list uses:
// they reach the log and the page.
std::expected<x11::DisplayPtr, std::string> open_share_display() {
  // Read before connecting, so that an unset variable and a server that does not answer give
  // different texts; the second one also quotes the name.
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return std::unexpected("демонстрация экрана работает только в сеансе X11: переменная DISPLAY не задана");
  }
  auto display = x11::open_display();
  if (!display) return std::unexpected(fmt::format("не удалось подключиться к X-серверу «{}»", name));
  return display;
}

std::expected<CaptureDisplay, std::string> open_capture_display() {
  auto display = open_share_display();
  if (!display) return std::unexpected(display.error());
  Display* d = display->get();
  if (!XShmQueryExtension(d)) return std::unexpected("на X-сервере нет расширения MIT-SHM");
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 2;
  // Naming a window's pixmap needs Composite 0.2.
  if (!XCompositeQueryExtension(d, &event_base, &error_base) || !XCompositeQueryVersion(d, &major, &minor) ||
      (major == 0 && minor < 2)) {
    // Version 0.1 ends here, while 0.4 passes, and so does 1.0, since the minor number counts only
    // while the major is 0.
    return std::unexpected("на X-сервере нет расширения Composite 0.2");
  }
  // Kept apart from event_base, which holds Composite's number. The server numbers Damage events
  // from this base, so the frame source needs it to recognise them.
  int damage_base = 0;
  if (!XDamageQueryExtension(d, &damage_base, &error_base)) return std::unexpected("на X-сервере нет расширения DAMAGE");
  return CaptureDisplay{std::move(*display), damage_base};
}

// In a native Wayland session the portal is the only way to other
// programs' pictures; without it the X11 path sees XWayland's clients only.
std::optional<ScreencastOffer> wayland_portal_offer() {
  // An empty result means either no native Wayland session or no usable portal; only the second is
  // logged, and callers treat both alike.
  if (!native_wayland_session()) return std::nullopt;
  auto offer = query_screencast_offer();
  if (offer) return *offer;
  log_line(fmt::format("[capture-video] сеанс Wayland без портала демонстрации экрана ({}): остаётся захват X11, "
                       "а он видит только окна программ X (XWayland)",
                       offer.error()));
  return std::nullopt;
}

std::expected<std::unique_ptr<FrameSource>, std::string> open_portal_source(const PortalShare& share,
                                                                            const std::atomic<bool>* stop) {
  // Asked anew, because a PortalShare carries only the type and not the offer seen during the
  // support test.
  auto offer = query_screencast_offer();
  if (!offer) return std::unexpected(offer.error());
  auto cast = PortalScreencast::start(share.type, *offer, load_portal_restore_token(share.type), stop);
  if (!cast) return std::unexpected(cast.error());
  // A token serves once: the new one replaces it, and none (the user chose
  // not to be remembered) forgets it.
  save_portal_restore_token(share.type, cast->restore_token());
  // The new token is already saved, so a PipeWire failure here does not lose it. The session moves
  // along with `cast`, since dropping it would close the share.
  auto source = PipewireFrameSource::open(std::move(*cast), stop);
  if (!source) return std::unexpected(source.error());
  return std::unique_ptr<FrameSource>(std::move(*source));
}

}  // namespace

bool video_capture_supported() {
  // A portal offer is enough by itself and X11 is then not probed. Otherwise the full set of
  // extensions is required, so a server without DAMAGE answers false.
  if (wayland_portal_offer()) return true;
  auto display = open_capture_display();
  if (!display) {
    log_line(fmt::format("[capture-video] X11 недоступен, нативный захват выключен: {}", display.error()));
    return false;
  }
  return true;
}

std::string_view unsupported_capture_text() {
  return "система не поддерживает захват экрана X11 (нужен сеанс X11 или XWayland)";
}

std::expected<ShareSource, std::string> resolve_share_source(const SourceId& id) {
  if (const auto* portal = std::get_if<PortalSource>(&id)) {
    if (!native_wayland_session()) {
      return std::unexpected(fmt::format("источник «{}» выбирается в окне системы и есть только в сеансе Wayland",
                                         portal_source_id(portal->type)));
    }
    // No picker is shown yet: that wait belongs to open_portal_source, where `stop` can end it.
    return PortalShare{portal->type};
  }
  if (const auto* screen = std::get_if<ScreenSource>(&id)) {
    // The monitors are listed afresh and matched by their index field, not by position, so an
    // index whose monitor has since been unplugged falls through to the error below.
    for (MonitorInfo& monitor : enumerate_monitors_logged()) {
      if (monitor.index == screen->index) return ScreenShare{std::move(monitor)};
    }
    return std::unexpected(fmt::format("экран с номером {} не найден (монитор отключили?)", screen->index));
  }
  // std::get throws on another alternative, so a new kind of source needs its own branch above
  // this line.
  const std::int64_t handle = std::get<WindowSource>(id).handle;
  auto display = open_share_display();
  if (!display) return std::unexpected(display.error());
  XWindowAttributes attributes{};
  bool exists = false;
  // X identifiers are 32 bits wide on the wire: 0x100000001 would be sent as window 1, a different
  // window. Out of range, `exists` stays false and the window is reported as closed.
  if (handle > 0 && static_cast<std::uint64_t>(handle) <= 0xffffffffu) {
    // Xlib's default handler ends the process on BadWindow, which a window closed a moment ago
    // raises. The inner scope also removes the trap before the display goes.
    x11::XErrorTrap trap(display->get());
    exists = XGetWindowAttributes(display->get(), static_cast<Window>(handle), &attributes) != 0 &&
             trap.sync() == Success;
  }
  if (!exists) return std::unexpected("окно-источник уже закрыто");
  // Only the number is passed on, so the window may still close before the capture thread opens
  // it.
  return WindowShare{handle};
}

std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_source(const ShareSource& source,
                                                                           const std::atomic<bool>* stop) {
  if (const auto* portal = std::get_if<PortalShare>(&source)) return open_portal_source(*portal, stop);
  // A ShareSource holds no display, so the extensions are checked again on the connection that the
  // frame source will own.
  auto display = open_capture_display();
  if (!display) return std::unexpected(display.error());
  if (const auto* screen = std::get_if<ScreenShare>(&source)) {
    // The last two arguments select the mode: a monitor with None here, no monitor with a window
    // below.
    return std::make_unique<x11::X11FrameSource>(std::move(display->display), display->damage_event_base,
                                                 screen->monitor, None);
  }
  // The cast loses nothing for a handle that resolve_share_source let through, as it lies between
  // 1 and 0xffffffff.
  return std::make_unique<x11::X11FrameSource>(std::move(display->display), display->damage_event_base,
                                               std::nullopt, static_cast<Window>(std::get<WindowShare>(source).handle));
}

// This text and the next are views of string literals, so the loop can hold them for the whole
// share.
std::string_view minimized_window_line() {
  return "[capture-video] окно-источник свёрнуто: X11 не рисует свёрнутое окно, поэтому кадры не приходят, а в "
         "трансляции остаётся последний кадр. Разверните окно — кадры пойдут снова; чтобы этого не случалось, "
         "выбирайте источник «Всё, что на экране».";
}

std::string_view reusable_encoder_name() { return "TurboJPEG"; }

}  // namespace hx
