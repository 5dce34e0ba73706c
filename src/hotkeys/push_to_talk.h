#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace hx {

class CommandTable;

// The page's notation ("Ctrl+Shift+M", "Alt+KeyV") as the facility's
// candidate texts, most literal first.
std::vector<std::string> normalize_combo(std::string_view combo);


// The push-to-talk combination and the mute identity; a shared state.
class HotkeyState {
 public:
  struct Held {
    std::string text;       // as the page gave it, trimmed
    std::string candidate;  // the registered candidate text
  };

  // set_push_to_talk_key / clear_push_to_talk.
  Status set_push_to_talk(GlobalShortcutFacility& facility, std::string_view combo);
  Status clear_push_to_talk(GlobalShortcutFacility& facility);
  std::optional<std::string> push_to_talk_text() const;

  // Registers Ctrl+Shift+M once at set-up and logs the outcome.
  void register_mute(GlobalShortcutFacility& facility);

  // The one handler for every hotkey event: `global-mute` or `ptt`.
  void on_hotkey(Host& host, const HotkeyId& id, KeyState state) const;

 private:
  std::optional<Held> held() const;
  void hold(std::optional<Held> held);

  mutable std::mutex ptt_mutex_;
  std::optional<Held> held_;
  mutable std::mutex mute_mutex_;
  std::optional<HotkeyId> mute_;
};

// set_push_to_talk_key, clear_push_to_talk.
void add_hotkey_commands(CommandTable& table);

}  // namespace hx
