#pragma once

// What a desktop's GlobalShortcuts portal is told and what it answers,
// apart from the D-Bus calls that carry it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// A hotkey in the XDG shortcut notation, the portal's
// preferred trigger: the modifier names CTRL, ALT, SHIFT and LOGO
// (ShortcutModifier bits) and the main key's keysym name, joined by "+"
// ("CTRL+SHIFT+m").
std::string shortcut_trigger(std::uint8_t modifiers, std::string_view keysym_name);

// The object path of the Request a portal call with `token` as its
// handle_token makes for the caller `unique_name` (":1.42").
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// One shortcut of a BindShortcuts answer.
struct BoundShortcut {
  std::string id;
  std::string trigger_description;
};

// A portal request's answer: 0 (success), 1 (the user cancelled), 2 (any
// other end); `reason` is what the desktop added to a refusal, if anything.
// Success gives nothing; otherwise the facility's English sentence.
std::expected<void, std::string> portal_outcome(std::uint32_t response, std::string_view reason);

// The trigger the desktop assigned to `id` after BindShortcuts (empty when
// it did not say which), or why the shortcut is not bound.
std::expected<std::string, std::string> bound_trigger(std::uint32_t response, std::string_view reason,
                                                      const std::vector<BoundShortcut>& shortcuts,
                                                      std::string_view id);

}  // namespace hx
