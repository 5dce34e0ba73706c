#pragma once

#include <memory>
#include <string>

#include "host/facilities.h"

namespace hx::gtk {

// How the facility tells a held key's auto-repeat from real presses.
enum class AutoRepeat {
  // The server leaves out the releases between repeats (XKB detectable
  // auto-repeat); a server that cannot do that gets kClientFilters.
  kServerDetects,
  // The server sends a release before every repeated press, and the
  // facility asks the server whether the key is still down.
  kClientFilters,
};

// System-wide shortcuts for an X11 session: grabs on the root window through
// a connection of its own, whose events are handled on the GLib main context
// that is the calling thread's default. A press takes the keyboard only for
// as long as it takes to read it; the release is seen without holding the
// keyboard (XInput 2.1 raw events). A hotkey's identity is its modifier words
// (ShortcutModifier bits) and its keysym, so it stays the same, and keeps
// working, when the keymap changes. Made and used on the main thread only.
// Without an X11 display (a Wayland session without XWayland) returns nullptr
// and says why in *error.
std::unique_ptr<hx::GlobalShortcutFacility> make_x11_shortcuts(std::string* error);

// The same with a chosen repeat handling; tests use it to exercise the
// fallback for servers without detectable auto-repeat.
std::unique_ptr<hx::GlobalShortcutFacility> make_x11_shortcuts(AutoRepeat repeat, std::string* error);

}  // namespace hx::gtk
