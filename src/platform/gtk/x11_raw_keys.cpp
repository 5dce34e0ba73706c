#include "platform/gtk/x11_raw_keys.h"

#include <X11/extensions/XInput2.h>

#include <array>

#include "core/scoped.h"
#include "platform/gtk/x11_display.h"

namespace hx::gtk {

namespace {

// The data of a generic event, claimed from Xlib's store and given back.
struct EventDataTraits {
  using Handle = XGenericEventCookie*;
  static constexpr Handle invalid() noexcept { return nullptr; }
  static void close(Handle cookie) noexcept { XFreeEventData(cookie->display, cookie); }
};

using EventData = Scoped<EventDataTraits>;

EventData claim_data(XGenericEventCookie& cookie) {
  if (XGetEventData(cookie.display, &cookie) != True) return {};
  return EventData(&cookie);
}

}  // namespace

std::optional<RawKeyReleases> RawKeyReleases::select(Display* display, Window root) {
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) != True) {
    return std::nullopt;
  }
  // Before 2.1 a grab kept raw events from every client but the grabbing
  // one; the version a client announces decides which rules it gets.
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    return std::nullopt;
  }
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  XErrorTrap trap(display);
  XISelectEvents(display, root, &mask, 1);
  if (trap.sync() != Success) return std::nullopt;
  return RawKeyReleases(opcode);
}

std::optional<unsigned> RawKeyReleases::released_key(XEvent& event) const {
  XGenericEventCookie& cookie = event.xcookie;
  if (event.type != GenericEvent || cookie.extension != opcode_ || cookie.evtype != XI_RawKeyRelease) {
    return std::nullopt;
  }
  const EventData data = claim_data(cookie);
  if (!data) return std::nullopt;
  const auto* raw = static_cast<const XIRawEvent*>(data.get()->data);
  if (raw->detail <= 0) return std::nullopt;
  return static_cast<unsigned>(raw->detail);
}

}  // namespace hx::gtk
