#pragma once

#include <optional>

#include "x11/xlib.h"

namespace hx::gtk {

// Key releases as XInput 2 raw events. From XInput 2.1 on, the server sends
// raw events to every client that selected them on the root window, whatever
// grab is active and wherever the focus is, so a released key is seen even
// after the keyboard went back to the focused program. Raw events carry no
// auto-repeat: a held key gives one raw press and one raw release.
class RawKeyReleases {
 public:
  // Selects raw key releases of the master keyboards on `root`; nothing when
  // the server lacks XInput 2.1.
  static std::optional<RawKeyReleases> select(Display* display, Window root);

  // The key code when `event` is one of the selected raw releases.
  std::optional<unsigned> released_key(XEvent& event) const;

 private:
  explicit RawKeyReleases(int opcode) : opcode_(opcode) {}

  int opcode_;  // the extension's major opcode, which tags its events
};

}  // namespace hx::gtk
