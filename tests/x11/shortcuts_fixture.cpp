/*
 * Turns fake key presses into a list of hotkey events that a test can compare. start() has to come
 * first, since it builds the facility that parsing and registering go through. After that the
 * handler appends to events_ whenever the main loop runs, and settle() closes a test by flushing
 * what is still on its way.
 */
#include "shortcuts_fixture.h"

#include <algorithm>
#include <string>

#include "main_loop.h"

namespace hx {

void PrintTo(const HotkeyId& id, std::ostream* out) {
  *out << "{modifiers " << id.modifiers << ", key " << id.key << "}";
}

void PrintTo(KeyState state, std::ostream* out) {
  *out << (state == KeyState::kPressed ? "pressed" : "released");
}

}  // namespace hx

namespace hx::gtk::test {

void ShortcutsFixture::start(AutoRepeat repeat) {
  ASSERT_TRUE(keyboard_.display() != nullptr);
  std::string error;
  facility_ = make_x11_shortcuts(repeat, &error);
  ASSERT_TRUE(facility_ != nullptr) << error;
  facility_->set_handler([this](const HotkeyId& id, KeyState state) { events_.emplace_back(id, state); });
  marker_ = must_register("F12");
}

HotkeyId ShortcutsFixture::must_parse(const char* text) {
  const auto id = facility_->parse(text);
  // A failed parse marks the test as failed but does not stop it, so a default id is returned.
  EXPECT_TRUE(id.has_value()) << text << ": " << id.error();
  return id.value_or(HotkeyId{});
}

HotkeyId ShortcutsFixture::must_register(const char* text) {
  const HotkeyId id = must_parse(text);
  const auto registered = facility_->register_hotkey(id);
  EXPECT_TRUE(registered.has_value()) << text << ": " << registered.error();
  return id;
}

bool ShortcutsFixture::run_until_events(std::size_t count) {
  return run_until([&] { return events_.size() >= count; });
}

std::vector<Event> ShortcutsFixture::settle() {
  keyboard_.tap(XK_F12);
  const Event marker_up{marker_, KeyState::kReleased};
  EXPECT_TRUE(run_until([&] { return std::ranges::find(events_, marker_up) != events_.end(); }))
      << "the marker key never arrived";
  // Removing the marker's events also lets a later settle() wait for a new release instead of
  // finding this one.
  std::erase_if(events_, [&](const Event& e) { return e.first == marker_; });
  return events_;
}

}  // namespace hx::gtk::test
