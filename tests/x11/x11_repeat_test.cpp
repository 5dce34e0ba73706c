#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_keyboard.h"
#include "focused_window.h"
#include "main_loop.h"
#include "shortcuts_fixture.h"

namespace hx::gtk {
namespace {

using namespace std::chrono_literals;
using test::Event;

// Fast repeats, so a hold of a second and a half yields dozens of them.
constexpr unsigned kRepeatDelayMs = 100;
constexpr unsigned kRepeatIntervalMs = 20;
constexpr auto kHold = 1500ms;

// The premise of the tests below: the test server does repeat a held key,
// and a grabbing client sees the repeats.
TEST(X11AutoRepeat, TheServerRepeatsAHeldKey) {
  test::FakeKeyboard keyboard;
  ASSERT_TRUE(keyboard.display() != nullptr);
  keyboard.set_repeat(kRepeatDelayMs, kRepeatIntervalMs);
  test::FakeKeyboard watcher;
  Display* display = watcher.display();
  const Window root = DefaultRootWindow(display);
  const KeyCode f11 = watcher.keycode(XK_F11);
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  ASSERT_TRUE(detectable);
  XGrabKey(display, f11, 0, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);

  keyboard.down(XK_F11);
  std::this_thread::sleep_for(kHold);
  keyboard.up(XK_F11);
  XSync(display, False);

  int presses = 0;
  int releases = 0;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) ++presses;
    if (event.type == KeyRelease) ++releases;
  }
  XUngrabKey(display, f11, 0, root);
  XSync(display, False);
  EXPECT_GT(presses, 10);
  EXPECT_EQ(releases, 1);
}

class X11HeldHotkeyTest : public test::ShortcutsFixture,
                          public ::testing::WithParamInterface<AutoRepeat> {
 protected:
  void SetUp() override { start(GetParam()); }
};

TEST_P(X11HeldHotkeyTest, YieldsOnePressAndOneRelease) {
  keyboard_.set_repeat(kRepeatDelayMs, kRepeatIntervalMs);
  const HotkeyId id = must_register("control+shift+M");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.down(XK_m);
  test::run_for(kHold);
  keyboard_.up(XK_m);
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

TEST_P(X11HeldHotkeyTest, PressesAgainAfterARelease) {
  keyboard_.set_repeat(kRepeatDelayMs, kRepeatIntervalMs);
  const HotkeyId id = must_register("alt+V");
  keyboard_.down(XK_Alt_L);
  for (std::size_t i = 1; i <= 2; ++i) {
    keyboard_.down(XK_v);
    test::run_for(kHold / 3);
    keyboard_.up(XK_v);
    // A press in the same millisecond as the release would pass for a
    // repeat when the facility filters repeats itself; no hand is that quick.
    ASSERT_TRUE(run_until_events(2 * i));
  }
  keyboard_.up(XK_Alt_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed},
                                          {id, KeyState::kReleased},
                                          {id, KeyState::kPressed},
                                          {id, KeyState::kReleased}}));
}

// Each repeat of a held hotkey activates its grab again until the facility
// has read the press. A main loop busy meanwhile must not cost the focused
// window the keys typed in that moment: they wait for the grab to be given
// back instead of going to it.
TEST_P(X11HeldHotkeyTest, KeysTypedWhileTheFacilityIsBusyReachTheFocusedWindow) {
  test::FocusedWindow window;
  keyboard_.set_repeat(kRepeatDelayMs, kRepeatIntervalMs);
  const HotkeyId id = must_register("control+alt+P");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Alt_L);
  keyboard_.down(XK_p);
  test::run_for(kHold / 5);  // past the repeat delay, repeats read as they come
  // Busy: nothing is read while the key repeats on and two letters go by.
  std::this_thread::sleep_for(5 * std::chrono::milliseconds(kRepeatIntervalMs));
  keyboard_.tap(XK_a);
  keyboard_.tap(XK_b);
  test::run_for(kHold / 5);
  keyboard_.up(XK_p);
  keyboard_.up(XK_Alt_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
  const auto keys = window.keys();
  EXPECT_EQ(std::ranges::count(keys.pressed, keyboard_.keycode(XK_a)), 1);
  EXPECT_EQ(std::ranges::count(keys.pressed, keyboard_.keycode(XK_b)), 1);
  EXPECT_EQ(std::ranges::count(keys.released, keyboard_.keycode(XK_a)), 1);
  EXPECT_EQ(std::ranges::count(keys.released, keyboard_.keycode(XK_b)), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, X11HeldHotkeyTest,
                         ::testing::Values(AutoRepeat::kServerDetects, AutoRepeat::kClientFilters),
                         [](const auto& info) {
                           return std::string(info.param == AutoRepeat::kServerDetects ? "ServerDetects"
                                                                                         : "ClientFilters");
                         });

}  // namespace
}  // namespace hx::gtk
