#pragma once

#include <expected>
#include <string>

#include "core/scoped.h"
#include "x11/xlib.h"

namespace hx::x11 {

// A connection of our own to the X server; closing it also ends every grab
// and every redirection made through it. Each connection is used by one
// thread (libX11 1.8 initialises its locks itself, so separate connections
// on separate threads are safe).
using DisplayPtr = ScopedPtr<Display, XCloseDisplay>;

// Opens the display named by DISPLAY; the error says why there is none.
std::expected<DisplayPtr, std::string> open_display();

// Catches the X errors of one display's requests made during its lifetime,
// instead of Xlib's default of printing and exiting. Xlib has one error
// handler per process: the first trap installs a dispatcher that hands each
// error to the innermost trap of its display (any thread), and errors of
// other connections, or of requests made before every trap of theirs, go on
// to the handler that was installed before. Traps of one display nest and
// belong to the thread that runs that display's X work.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has answered every request so far and returns the
  // first error code among those made under the trap, Success when none.
  int sync();
  // The first error code seen so far, without a round trip.
  int error_code() const;

 private:
  friend struct TrapRegistry;
  Display* display_;
  unsigned long first_serial_;
  int error_code_ = Success;
  XErrorTrap* outer_ = nullptr;
};

// The server's description of an X error code ("BadAccess (attempt to
// access private resource denied)").
std::string x_error_text(Display* display, int code);

}  // namespace hx::x11
