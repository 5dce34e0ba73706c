// GoogleTest comes before the X headers, whose macros (None, Bool) would
// otherwise rewrite its templates.
#include <gtest/gtest.h>

#include "focused_window.h"

namespace hx::gtk::test {

FocusedWindow::FocusedWindow() {
  auto display = open_display();
  if (!display) {
    ADD_FAILURE() << "the X11 tests need a display (run them under xvfb-run): " << display.error();
    return;
  }
  display_ = std::move(*display);
  Display* d = display_.get();
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(d, window_, KeyPressMask | KeyReleaseMask);
  XMapWindow(d, window_);
  // Without a window manager the window is viewable once the server has
  // handled the map, and only a viewable window can take the focus.
  XSync(d, False);
  XSetInputFocus(d, window_, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

FocusedWindow::~FocusedWindow() {
  if (!display_) return;
  XDestroyWindow(display_.get(), window_);
  XSetInputFocus(display_.get(), PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_.get(), False);
}

FocusedWindow::Keys FocusedWindow::keys() {
  if (!display_) return keys_;
  XSync(display_.get(), False);
  while (XPending(display_.get()) > 0) {
    XEvent event;
    XNextEvent(display_.get(), &event);
    if (event.type == KeyPress) keys_.pressed.push_back(event.xkey.keycode);
    if (event.type == KeyRelease) keys_.released.push_back(event.xkey.keycode);
  }
  return keys_;
}

bool FocusedWindow::keyboard_free() {
  if (!display_) return false;
  const int result = XGrabKeyboard(display_.get(), window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result != GrabSuccess) return false;
  XUngrabKeyboard(display_.get(), CurrentTime);
  XSync(display_.get(), False);
  return true;
}

}  // namespace hx::gtk::test
