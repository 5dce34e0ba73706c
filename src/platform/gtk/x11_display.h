#pragma once

#include <expected>
#include <memory>
#include <string>

#include "core/scoped.h"
#include "x11/display.h"

namespace hx::gtk {

// The connection helpers live in the X11 layer; the shortcut code names
// them from here.
using x11::DisplayPtr;
using x11::open_display;
using x11::x_error_text;
using x11::XErrorTrap;

// The modifier bits the server currently assigns to the keys that matter to
// global shortcuts.
struct ModifierBits {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;

  // Bits that toggle state rather than modify keys: Caps Lock, Num Lock and
  // Scroll Lock. A shortcut must work whatever their state.
  unsigned locks() const { return LockMask | num_lock | scroll_lock; }
};

ModifierBits read_modifier_bits(Display* display);

}  // namespace hx::gtk
