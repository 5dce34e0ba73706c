/*
 * Drives a global hotkey facility on a live X server with synthetic key strokes and checks what it
 * reports back. The fixture's helpers turn text into a hotkey identity and register it, fake key
 * presses then reach the server, and the facility's reports gather in events_, which the tests
 * compare with an exact ordered list. Some tests also act as a rival client, a focused window or a
 * layout change, since grabs, focus and the keymap are server state shared by all clients. What a
 * test changes there it has to put back, or later tests would inherit it. The last tests need no
 * fixture and check how creation fails when there is no usable display.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped.h"
#include "fake_keyboard.h"
#include "focused_window.h"
#include "main_loop.h"
#include "platform/gtk/x11_display.h"
#include "platform/gtk/x11_keynames.h"
#include "platform/gtk/x11_shortcuts.h"
#include "shortcuts_fixture.h"

namespace hx::gtk {
namespace {

using test::Event;

class X11ShortcutsTest : public test::ShortcutsFixture {
 protected:
  void SetUp() override { start(AutoRepeat::kServerDetects); }
};

// The second comparison repeats the press because events_ accumulates: settle() returns everything
// gathered so far, not only what is new. One press and one release in total means that lifting
// Shift and Control added nothing.
TEST_F(X11ShortcutsTest, PressAndReleaseAreReportedOnce) {
  const HotkeyId id = must_register("control+shift+M");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.down(XK_m);
  ASSERT_TRUE(run_until_events(1));
  EXPECT_EQ(events_, (std::vector<Event>{{id, KeyState::kPressed}}));
  keyboard_.up(XK_m);
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

// Both events must arrive while Control and Shift are still held, so the release follows M alone.
// The final count of 2 shows that lifting the modifiers afterwards adds no second release.
TEST_F(X11ShortcutsTest, MainKeyReleaseCountsWhileModifiersAreStillDown) {
  const HotkeyId id = must_register("control+shift+M");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.down(XK_m);
  keyboard_.up(XK_m);
  ASSERT_TRUE(run_until_events(2));
  EXPECT_EQ(events_, (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle().size(), 2u);
}

// With Control already up, the key state no longer matches control+M, yet the hotkey still counts
// as held. Only the press is listed until M itself goes up.
TEST_F(X11ShortcutsTest, ReleaseWaitsForTheMainKeyWhenModifiersGoFirst) {
  const HotkeyId id = must_register("control+M");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_m);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}}));
  keyboard_.up(XK_m);
  ASSERT_TRUE(run_until_events(2));
  EXPECT_EQ(events_, (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

// An X key grab matches one exact modifier state, and active locks add their own bits to it, so a
// grab for plain Alt would miss this press.
TEST_F(X11ShortcutsTest, LockKeysDoNotMatter) {
  const HotkeyId id = must_register("alt+V");
  keyboard_.tap(XK_Num_Lock);
  keyboard_.tap(XK_Caps_Lock);
  keyboard_.down(XK_Alt_L);
  keyboard_.tap(XK_v);
  keyboard_.up(XK_Alt_L);
  // Lock state lives in the server and outlasts the test, so a second tap of each key switches the
  // locks back for whatever runs next.
  keyboard_.tap(XK_Num_Lock);
  keyboard_.tap(XK_Caps_Lock);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

// The hotkey registered second is pressed first, so the expected order can only come from the key
// strokes and not from the order of registration.
TEST_F(X11ShortcutsTest, EachHotkeyReportsItsOwnIdentity) {
  const HotkeyId mute = must_register("control+shift+M");
  const HotkeyId talk = must_register("alt+KeyV");
  keyboard_.down(XK_Alt_L);
  keyboard_.tap(XK_v);
  keyboard_.up(XK_Alt_L);
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.tap(XK_m);
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{talk, KeyState::kPressed},
                                          {talk, KeyState::kReleased},
                                          {mute, KeyState::kPressed},
                                          {mute, KeyState::kReleased}}));
}

// Three near misses are tried with M: no modifier, Control alone, which is one too few, and
// Control+Shift+Alt, which is one too many. The modifiers have to match exactly, not merely
// include the registered ones.
TEST_F(X11ShortcutsTest, OtherModifiersOrNoneDoNotTrigger) {
  must_register("control+shift+M");
  keyboard_.tap(XK_m);
  keyboard_.down(XK_Control_L);
  keyboard_.tap(XK_m);
  keyboard_.up(XK_Control_L);
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.down(XK_Alt_L);
  keyboard_.tap(XK_m);
  keyboard_.up(XK_Alt_L);
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_TRUE(settle().empty());
}

TEST_F(X11ShortcutsTest, SpellingsOfOneCombinationAreOneIdentity) {
  const HotkeyId id = must_parse("control+shift+M");
  // Letter case, the Key prefix and the order of the modifiers must all vanish in parsing, because
  // registering and unregistering find a hotkey by the parsed identity and not by its text.
  EXPECT_EQ(must_parse("control+shift+m"), id);
  EXPECT_EQ(must_parse("control+shift+KeyM"), id);
  EXPECT_EQ(must_parse("shift+control+M"), id);
  // Modifier words and the keysym, whatever keys and bits the keymap
  // gives them now.
  EXPECT_EQ(id.modifiers, static_cast<std::uint32_t>(kControl | kShift));
  EXPECT_EQ(id.key, static_cast<std::uint32_t>(XK_m));
  EXPECT_EQ(must_parse("super+Digit1"), must_parse("super+1"));
  // The main key is the same here, so the modifiers alone must be enough to tell two identities
  // apart.
  EXPECT_NE(must_parse("alt+M"), id);
}

TEST_F(X11ShortcutsTest, ParseRejectsWithTheParserText) {
  const auto id = facility_->parse("control+shift");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error(), "the shortcut \"control+shift\" has only modifiers and no main key");
}

TEST_F(X11ShortcutsTest, ParseRejectsAKeyTheKeyboardLacks) {
  // The test server's keyboard, like most, has no F13-F24.
  const auto id = facility_->parse("control+F20");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error(), "the key F20 is not on this keyboard");
}

// The second attempt uses another spelling on purpose: KeyM parses to the same identity as M, so
// the duplicate is caught although the texts differ.
TEST_F(X11ShortcutsTest, RegisteringTheSameCombinationTwiceFails) {
  must_register("control+shift+M");
  const auto again = facility_->register_hotkey(must_parse("control+shift+KeyM"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "the combination is already registered by this program");
}

TEST_F(X11ShortcutsTest, ACombinationTakenByAnotherProgramFails) {
  test::FakeKeyboard other;
  const KeyCode m = other.keycode(XK_m);
  const Window root = DefaultRootWindow(other.display());
  XGrabKey(other.display(), m, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  // Xlib only queues the grab. The sync makes the server process it before the facility tries the
  // same combination; otherwise the facility could get there first and succeed.
  XSync(other.display(), False);

  const HotkeyId id = must_parse("control+alt+M");
  const auto taken = facility_->register_hotkey(id);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "the combination is already taken by another program");

  XUngrabKey(other.display(), m, ControlMask | Mod1Mask, root);
  XSync(other.display(), False);
  // The same identity registers once the rival lets go, so the refused attempt must not have left
  // an entry that would now count as a duplicate.
  EXPECT_TRUE(facility_->register_hotkey(id).has_value());
}

TEST_F(X11ShortcutsTest, AFailedRegistrationLeavesNoGrabBehind) {
  // The other program holds only the Caps Lock variant, so the plain grab
  // succeeds before a later variant fails.
  test::FakeKeyboard other;
  const KeyCode m = other.keycode(XK_m);
  const Window root = DefaultRootWindow(other.display());
  XGrabKey(other.display(), m, ControlMask | Mod1Mask | LockMask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other.display(), False);
  ASSERT_FALSE(facility_->register_hotkey(must_parse("control+alt+M")).has_value());
  // No sync is needed here, because the next grab goes out on the same connection and the server
  // handles one connection's requests in order.
  XUngrabKey(other.display(), m, ControlMask | Mod1Mask | LockMask, root);

  int code = Success;
  {
    // A refused grab comes back as an asynchronous X error, not as a return value, so the trap
    // collects it and sync() hands over its code. If the facility had kept its plain control+alt+M
    // grab after failing on the Caps Lock variant, this grab would be refused and the code would
    // not be Success.
    XErrorTrap trap(other.display());
    XGrabKey(other.display(), m, ControlMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    code = trap.sync();
  }
  EXPECT_EQ(code, Success) << x_error_text(other.display(), code);
  XUngrabKey(other.display(), m, ControlMask | Mod1Mask, root);
  XSync(other.display(), False);
}

TEST_F(X11ShortcutsTest, UnregisteredCombinationsAreSilent) {
  const HotkeyId id = must_register("control+shift+M");
  ASSERT_TRUE(facility_->unregister_hotkey(id).has_value());
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Shift_L);
  keyboard_.tap(XK_m);
  keyboard_.up(XK_Shift_L);
  keyboard_.up(XK_Control_L);
  EXPECT_TRUE(settle().empty());
  // Registering again works: the grab really was given back.
  EXPECT_TRUE(facility_->register_hotkey(id).has_value());
}

TEST_F(X11ShortcutsTest, UnregisteringWhileHeldReportsTheReleaseFirst) {
  const HotkeyId id = must_register("control+M");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_m);
  ASSERT_TRUE(run_until_events(1));
  ASSERT_TRUE(facility_->unregister_hotkey(id).has_value());
  // Reported by the unregistration itself, before the key goes up.
  EXPECT_EQ(events_, (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
  keyboard_.up(XK_m);
  keyboard_.up(XK_Control_L);
  // The physical release of M comes after the hotkey is gone and must not be reported a second
  // time.
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

TEST_F(X11ShortcutsTest, HoldingAHotkeyLeavesTheKeyboardToTheFocusedWindow) {
  test::FocusedWindow window;
  const HotkeyId id = must_register("control+alt+P");
  keyboard_.down(XK_Control_L);
  keyboard_.down(XK_Alt_L);
  keyboard_.down(XK_p);
  ASSERT_TRUE(run_until_events(1));
  // The press took the keyboard for a moment; it comes back once the
  // facility has read the press, with the hotkey still down.
  ASSERT_TRUE(test::run_until([&] { return window.keyboard_free(); }));
  // Both keys are typed while P is still down. If the facility kept the keyboard until P's
  // release, they would never reach the window.
  keyboard_.tap(XK_a);
  keyboard_.tap(XK_b);
  keyboard_.up(XK_p);
  keyboard_.up(XK_Alt_L);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));

  // The window's record is compared by key code, so the keysyms are translated first. A count of
  // exactly 1 catches a doubled key stroke as well as a lost one.
  const KeyCode a = keyboard_.keycode(XK_a);
  const KeyCode b = keyboard_.keycode(XK_b);
  const KeyCode p = keyboard_.keycode(XK_p);
  const auto keys = window.keys();
  EXPECT_EQ(std::ranges::count(keys.pressed, a), 1);
  EXPECT_EQ(std::ranges::count(keys.pressed, b), 1);
  EXPECT_EQ(std::ranges::count(keys.released, a), 1);
  EXPECT_EQ(std::ranges::count(keys.released, b), 1);
  // The hotkey's own press stays ours.
  EXPECT_EQ(std::ranges::count(keys.pressed, p), 0);
}

// Gives two key codes each other's keysyms (or one of them none) for one
// scope, the way a new layout moves letters, and puts them back after.
class MovedKeys {
 public:
  MovedKeys(Display* display, KeyCode a, std::optional<KeyCode> b) : display_(display), a_(a), b_(b) {
    // Both rows are read before either is written. Reading b's row after a had been changed would
    // still work, but the old row of a has to be saved before it is overwritten, both for b and
    // for the destructor. Without b, a receives a row of the same length filled with NoSymbol, so
    // the key stays but means nothing.
    row_a_ = row(a_);
    if (b_) row_b_ = row(*b_);
    set(a_, b_ ? row_b_ : std::vector<KeySym>(row_a_.size(), NoSymbol));
    if (b_) set(*b_, row_a_);
    XSync(display_, False);
  }
  // Runs even when a failed ASSERT leaves the test early. The keymap belongs to the server, so an
  // unrestored change would reach later tests too.
  ~MovedKeys() {
    set(a_, row_a_);
    if (b_) set(*b_, row_b_);
    XSync(display_, False);
  }
  // A copy would write the saved rows back a second time, possibly in the middle of another
  // change.
  MovedKeys(const MovedKeys&) = delete;
  MovedKeys& operator=(const MovedKeys&) = delete;

 private:
  // Returns all the keysyms of one key code, or an empty row if the server gives none. They are
  // copied into the vector because the array from Xlib is freed when the function returns.
  std::vector<KeySym> row(KeyCode code) {
    int per_keycode = 0;
    const ScopedPtr<KeySym, XFree> syms(XGetKeyboardMapping(display_, code, 1, &per_keycode));
    if (!syms) return {};
    return {syms.get(), syms.get() + per_keycode};
  }
  // Taken by value because Xlib wants a non-const pointer; the saved rows stay untouched. The row
  // length is passed as the number of keysyms per key code, and the final 1 limits the change to
  // this single code.
  void set(KeyCode code, std::vector<KeySym> syms) {
    XChangeKeyboardMapping(display_, code, static_cast<int>(syms.size()), syms.data(), 1);
  }

  // Borrowed, not closed here: the connection must stay open until the destructor has restored the
  // rows.
  Display* display_;
  KeyCode a_;
  std::optional<KeyCode> b_;
  std::vector<KeySym> row_a_;
  std::vector<KeySym> row_b_;
};

TEST_F(X11ShortcutsTest, AKeymapChangeMovesTheGrabsWithTheKeys) {
  const HotkeyId talk = must_register("control+V");
  const HotkeyId mute = must_register("control+M");
  // The codes are looked up before the swap and name physical keys from then on. Inside the block,
  // code m types V and code v types M, so pressing code m with Control must report talk.
  const KeyCode v = keyboard_.keycode(XK_v);
  const KeyCode m = keyboard_.keycode(XK_m);
  {
    // Each hotkey's new key is the other's old one.
    MovedKeys swap(keyboard_.display(), v, m);
    // The server sends the change before the marker key, so it has been
    // handled once the marker is back.
    EXPECT_TRUE(settle().empty());
    EXPECT_EQ(must_parse("control+V"), talk);
    keyboard_.down(XK_Control_L);
    keyboard_.down_key(m);
    keyboard_.up_key(m);
    keyboard_.down_key(v);
    keyboard_.up_key(v);
    keyboard_.up(XK_Control_L);
    EXPECT_EQ(settle(), (std::vector<Event>{{talk, KeyState::kPressed},
                                            {talk, KeyState::kReleased},
                                            {mute, KeyState::kPressed},
                                            {mute, KeyState::kReleased}}));
    // Emptied so that the checks after the block see only events from the restored layout.
    events_.clear();
  }
  // The swap has just been undone, which is a second keymap change. Settling first lets the
  // facility move its grabs back before V is tapped.
  EXPECT_TRUE(settle().empty());
  keyboard_.down(XK_Control_L);
  keyboard_.tap(XK_v);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{talk, KeyState::kPressed}, {talk, KeyState::kReleased}}));
  // Unregistering by the text parsed anew finds the same hotkey.
  EXPECT_TRUE(facility_->unregister_hotkey(must_parse("control+V")).has_value());
  EXPECT_TRUE(facility_->unregister_hotkey(must_parse("control+M")).has_value());
}

// Losing the key silences the hotkey but does not drop its registration: after the block it fires
// again without a second call to register it.
TEST_F(X11ShortcutsTest, AHotkeyWhoseKeyLeavesTheKeymapReturnsWithIt) {
  const HotkeyId id = must_register("control+V");
  const KeyCode v = keyboard_.keycode(XK_v);
  {
    MovedKeys gone(keyboard_.display(), v, std::nullopt);
    EXPECT_TRUE(settle().empty());
    keyboard_.down(XK_Control_L);
    keyboard_.down_key(v);
    keyboard_.up_key(v);
    keyboard_.up(XK_Control_L);
    EXPECT_TRUE(settle().empty());
  }
  EXPECT_TRUE(settle().empty());
  keyboard_.down(XK_Control_L);
  keyboard_.tap(XK_v);
  keyboard_.up(XK_Control_L);
  EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
}

TEST_F(X11ShortcutsTest, AHotkeyHeldThroughAKeymapChangeIsReleasedOnce) {
  const HotkeyId id = must_register("control+V");
  const KeyCode v = keyboard_.keycode(XK_v);
  const KeyCode m = keyboard_.keycode(XK_m);
  keyboard_.down(XK_Control_L);
  keyboard_.down_key(v);
  ASSERT_TRUE(run_until_events(1));
  {
    MovedKeys swap(keyboard_.display(), v, m);
    // The press was made when this code meant V, and it now means M. The release must still be
    // matched to the hotkey that was pressed, and reported once.
    keyboard_.up_key(v);
    keyboard_.up(XK_Control_L);
    EXPECT_EQ(settle(), (std::vector<Event>{{id, KeyState::kPressed}, {id, KeyState::kReleased}}));
  }
}

// Parsing only builds an identity and registers nothing, so a well-formed combination is still
// unknown here.
TEST_F(X11ShortcutsTest, UnregisteringAnUnknownCombinationFails) {
  const auto result = facility_->unregister_hotkey(must_parse("control+shift+M"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the combination is not registered");
}

// These identities are built by hand and so skip the checks in parse(); registration has to refuse
// them itself. The first names a key the keyboard lacks. The second uses AnyModifier, the X
// constant that asks a grab to match every modifier state, and gets the same message although M
// exists.
TEST_F(X11ShortcutsTest, IdentitiesFromElsewhereAreRefused) {
  const auto no_key = facility_->register_hotkey(HotkeyId{kControl, XK_F20});
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error(), "the combination does not name a key of this keyboard");
  const auto any_modifier = facility_->register_hotkey(HotkeyId{AnyModifier, XK_m});
  ASSERT_FALSE(any_modifier.has_value());
  EXPECT_EQ(any_modifier.error(), "the combination does not name a key of this keyboard");
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer that getenv
  // returned. A null value means the variable is removed for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  // Empty when the variable was not set at all, which is different from being set to an empty
  // string: the first is undone with unsetenv, the second with setenv.
  std::optional<std::string> old_;
};

TEST(X11ShortcutsFactory, WithoutDisplaySaysHotkeysNeedX11) {
  // DISPLAY has to change before the factory runs, as the factory is what tries to open the
  // display. It reports failure by returning null and filling in the text.
  ScopedEnv no_display("DISPLAY", nullptr);
  std::string error;
  EXPECT_EQ(make_x11_shortcuts(&error), nullptr);
  EXPECT_EQ(error, "global hotkeys need X11: the session has no X11 display (DISPLAY is not set)");
}

TEST(X11ShortcutsFactory, AnUnreachableDisplayIsNamed) {
  // Relies on no X server answering at this display number. The message must quote the name, which
  // sets this failure apart from a missing DISPLAY.
  ScopedEnv gone("DISPLAY", ":4093");
  std::string error;
  EXPECT_EQ(make_x11_shortcuts(&error), nullptr);
  EXPECT_EQ(error, "global hotkeys need X11: the X11 display \":4093\" cannot be opened");
}

}  // namespace
}  // namespace hx::gtk
