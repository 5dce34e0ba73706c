// GoogleTest comes before the X headers, whose macros (None, Bool) would
// otherwise rewrite its templates.
#include <gtest/gtest.h>

#include "fake_keyboard.h"

#include <X11/extensions/XTest.h>

#include <algorithm>

namespace hx::gtk::test {

// A failed connection is recorded as a test failure and display_ stays null, which display() lets
// a test check before it types.
FakeKeyboard::FakeKeyboard() {
  auto display = open_display();
  if (!display) ADD_FAILURE() << "the X11 tests need a display (run them under xvfb-run): " << display.error();
  else display_ = std::move(*display);
}

FakeKeyboard::~FakeKeyboard() {
  if (!display_) return;
  // Newest first, as a hand lets go: after Control, Shift and M went down, M goes up first and
  // Control last.
  for (auto it = down_.rbegin(); it != down_.rend(); ++it) {
    XTestFakeKeyEvent(display_.get(), *it, False, CurrentTime);
  }
  if (saved_repeat_) {
    XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, saved_repeat_->first, saved_repeat_->second);
  }
  XSync(display_.get(), False);
}

void FakeKeyboard::down(KeySym keysym) { send(keysym, true); }
void FakeKeyboard::up(KeySym keysym) { send(keysym, false); }

void FakeKeyboard::tap(KeySym keysym) {
  send(keysym, true);
  send(keysym, false);
}

void FakeKeyboard::set_repeat(unsigned delay_ms, unsigned interval_ms) {
  // Only the first call saves the server's own timing. A second call would otherwise save the
  // timing set by the first, and the destructor would restore that.
  if (!saved_repeat_) {
    unsigned delay = 0;
    unsigned interval = 0;
    XkbGetAutoRepeatRate(display_.get(), XkbUseCoreKbd, &delay, &interval);
    saved_repeat_.emplace(delay, interval);
  }
  XAutoRepeatOn(display_.get());
  XkbSetAutoRepeatRate(display_.get(), XkbUseCoreKbd, delay_ms, interval_ms);
  XSync(display_.get(), False);
}

KeyCode FakeKeyboard::keycode(KeySym keysym) const { return XKeysymToKeycode(display_.get(), keysym); }

void FakeKeyboard::down_key(KeyCode keycode) { send_key(keycode, true); }
void FakeKeyboard::up_key(KeyCode keycode) { send_key(keycode, false); }

void FakeKeyboard::send(KeySym keysym, bool press) {
  const KeyCode code = keycode(keysym);
  // A keysym that no key carries gives code 0. The assertion then leaves this function before any
  // event is sent, but the calling test runs on.
  ASSERT_NE(code, 0) << XKeysymToString(keysym) << " is not on the test keyboard";
  send_key(code, press);
}

void FakeKeyboard::send_key(KeyCode code, bool press) {
  XTestFakeKeyEvent(display_.get(), code, press ? True : False, CurrentTime);
  // The round trip makes the server handle the event before this returns.
  XSync(display_.get(), False);
  // Erasing drops each entry of the code, so one release settles repeated presses.
  if (press) down_.push_back(code);
  else std::erase(down_, code);
}

}  // namespace hx::gtk::test
