#pragma once

#include <deque>
#include <functional>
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

  using Done = std::move_only_function<void(Status)>;

  // set_push_to_talk_key: `done` gets the answer once the facility has
  // answered every registration it was asked for (at once, or from a later
  // turn of the main loop on a desktop that answers over IPC). Calls made
  // while one is still waiting run after it, in order, so they keep the
  // order of the page's calls. Main thread.
  void set_push_to_talk_later(GlobalShortcutFacility& facility, std::string_view combo, Done done);
  // The same for a facility that answers at once (tests).
  Status set_push_to_talk(GlobalShortcutFacility& facility, std::string_view combo);
  // clear_push_to_talk.
  Status clear_push_to_talk(GlobalShortcutFacility& facility);
  std::optional<std::string> push_to_talk_text() const;

  // Registers Ctrl+Shift+M once at set-up and logs the outcome when the
  // facility has answered.
  void register_mute(GlobalShortcutFacility& facility);

  // The one handler for every hotkey event: `global-mute` or `ptt`.
  void on_hotkey(Host& host, const HotkeyId& id, KeyState state) const;

 private:
  struct PendingSet {
    GlobalShortcutFacility* facility;
    std::string combo;
    Done done;
  };

  std::optional<Held> held() const;
  void hold(std::optional<Held> held);
  void run_next_set();
  void run_set(GlobalShortcutFacility& facility, std::string_view combo, Done done);

  // Main thread only: the sets waiting for the one in progress.
  std::deque<PendingSet> pending_sets_;
  bool set_running_ = false;

  mutable std::mutex ptt_mutex_;
  std::optional<Held> held_;
  mutable std::mutex mute_mutex_;
  std::optional<HotkeyId> mute_;
};

// set_push_to_talk_key, clear_push_to_talk.
void add_hotkey_commands(CommandTable& table);

}  // namespace hx
