// Placeholder until the hotkeys subsystem lands; delete when it does.
#include "hotkeys/push_to_talk.h"
namespace hx {
std::vector<std::string> normalize_combo(std::string_view) { return {}; }
Status HotkeyState::set_push_to_talk(GlobalShortcutFacility&, std::string_view) { return {}; }
Status HotkeyState::clear_push_to_talk(GlobalShortcutFacility&) { return {}; }
std::optional<std::string> HotkeyState::push_to_talk_text() const { return std::nullopt; }
void HotkeyState::register_mute(GlobalShortcutFacility&) {}
void HotkeyState::on_hotkey(Host&, const HotkeyId&, KeyState) const {}
void add_hotkey_commands(CommandTable&) {}
}  // namespace hx
