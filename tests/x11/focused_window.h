#pragma once

#include <vector>

#include "platform/gtk/x11_display.h"

namespace hx::gtk::test {

// Another program's window that has the keyboard focus, the way a game or a
// text field would while the user holds push-to-talk.
class FocusedWindow {
 public:
  FocusedWindow();
  ~FocusedWindow();
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;

  // The key codes of the presses and releases the window has received so
  // far, in order.
  struct Keys {
    std::vector<unsigned> pressed;
    std::vector<unsigned> released;
  };
  Keys keys();

  // Whether nobody holds the keyboard now: a grab of our own would succeed.
  // It is given back at once.
  bool keyboard_free();

 private:
  DisplayPtr display_;
  Window window_ = 0;
  Keys keys_;
};

}  // namespace hx::gtk::test
