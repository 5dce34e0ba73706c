#include "hotkeys/shortcut_trigger.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "hotkeys/key_combo.h"

namespace hx {

namespace {

struct ModifierName {
  ShortcutModifier bit;
  std::string_view name;
};

// The order desktops show them in.
constexpr std::array kModifierNames = std::to_array<ModifierName>({
    {kControl, "CTRL"},
    {kAlt, "ALT"},
    {kShift, "SHIFT"},
    {kSuper, "LOGO"},
});

}  // namespace

std::string shortcut_trigger(std::uint8_t modifiers, std::string_view keysym_name) {
  std::string trigger;
  for (const auto& m : kModifierNames) {
    if ((modifiers & m.bit) != 0) {
      trigger += m.name;
      trigger += '+';
    }
  }
  trigger += keysym_name;
  return trigger;
}

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  std::ranges::replace(sender, '.', '_');
  return fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender, token);
}

std::expected<void, std::string> portal_outcome(std::uint32_t response, std::string_view reason) {
  const std::string why = reason.empty() ? std::string() : fmt::format(" ({})", reason);
  switch (response) {
    case 0: return {};
    case 1: return std::unexpected("the user declined it in the desktop's dialog" + why);
    case 2: return std::unexpected("the desktop refused it" + why);
    default: return std::unexpected(fmt::format("the desktop answered with the unknown code {}{}", response, why));
  }
}

std::expected<std::string, std::string> bound_trigger(std::uint32_t response, std::string_view reason,
                                                      const std::vector<BoundShortcut>& shortcuts,
                                                      std::string_view id) {
  if (auto outcome = portal_outcome(response, reason); !outcome) return std::unexpected(outcome.error());
  const auto bound = std::ranges::find(shortcuts, id, &BoundShortcut::id);
  if (bound == shortcuts.end()) return std::unexpected("the desktop answered without binding it");
  return bound->trigger_description;
}

}  // namespace hx
