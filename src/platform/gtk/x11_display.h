#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "core/scoped.h"
#include "platform/gtk/x11_xlib.h"

namespace hx::gtk {

// A connection of our own to the X server; closing it also ends every grab
// made through it.
using DisplayPtr = ScopedPtr<Display, XCloseDisplay>;

// Opens the display named by DISPLAY; the error says why there is none.
std::expected<DisplayPtr, std::string> open_display();

// Catches the X errors of one display's requests made during its lifetime,
// instead of Xlib's default of printing and exiting. Xlib has one error
// handler per process, so errors of other connections and of requests made
// before the trap go on to the handler that was installed before. Traps nest
// and are meant for the thread that runs the X work of the display.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has answered every request so far and returns the
  // first error code among those made under the trap, Success when none.
  int sync();

 private:
  static int on_error(Display* display, XErrorEvent* event);

  Display* display_;
  unsigned long first_serial_;
  int error_code_ = Success;
  XErrorHandler previous_handler_;
  XErrorTrap* outer_;

  static std::atomic<XErrorTrap*> innermost_;
};

// The server's description of an X error code ("BadAccess (attempt to
// access private resource denied)").
std::string x_error_text(Display* display, int code);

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
