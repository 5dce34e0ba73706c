#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/gtk/x11_display.h"

namespace hx::gtk::test {

// Another X client that types through XTest, the way a user at the keyboard
// would. Keys it leaves down are let go when it ends, so one test cannot
// leave the server's keyboard state to the next.
class FakeKeyboard {
 public:
  FakeKeyboard();
  ~FakeKeyboard();
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;

  // Each returns once the server has processed the event.
  void down(KeySym keysym);
  void up(KeySym keysym);
  void tap(KeySym keysym);

  // The same by key code, for keys whose keysym the test has moved.
  void down_key(KeyCode keycode);
  void up_key(KeyCode keycode);

  // Turns the server's auto-repeat on with the given timing, until this
  // keyboard ends.
  void set_repeat(unsigned delay_ms, unsigned interval_ms);

  KeyCode keycode(KeySym keysym) const;
  Display* display() const { return display_.get(); }

 private:
  void send(KeySym keysym, bool press);
  void send_key(KeyCode keycode, bool press);

  DisplayPtr display_;
  std::vector<KeyCode> down_;
  std::optional<std::pair<unsigned, unsigned>> saved_repeat_;  // delay, interval (ms)
};

}  // namespace hx::gtk::test
