#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "fake_keyboard.h"
#include "host/facilities.h"
#include "platform/gtk/x11_shortcuts.h"

namespace hx {

// Readable failures for event lists.
void PrintTo(const HotkeyId& id, std::ostream* out);
void PrintTo(KeyState state, std::ostream* out);

}  // namespace hx

namespace hx::gtk::test {

using Event = std::pair<HotkeyId, KeyState>;

// A facility on the test's main context that records every event, a fake
// keyboard, and F12 registered as a marker key (see settle()).
class ShortcutsFixture : public ::testing::Test {
 protected:
  void start(AutoRepeat repeat);

  HotkeyId must_parse(const char* text);
  HotkeyId must_register(const char* text);

  // Runs the main loop until `count` events have arrived.
  bool run_until_events(std::size_t count);

  // Taps the marker key and runs the loop until its release arrives: the
  // server sends events in order, so everything the keys before it caused
  // has been handled by then. Returns the events without the marker's.
  std::vector<Event> settle();

  FakeKeyboard keyboard_;
  std::unique_ptr<GlobalShortcutFacility> facility_;
  std::vector<Event> events_;
  HotkeyId marker_;
};

}  // namespace hx::gtk::test
