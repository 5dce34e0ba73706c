#pragma once

// The host's facilities as the shell sees them. Each platform host supplies
// its own implementation; unit tests supply fakes at exactly this boundary.
//
// Threads: the global-shortcut, tray and notification facilities are used
// from the main thread only; the shortcut and tray handlers run there, the
// notification actions on that facility's own thread. The opener and
// autostart facilities touch no window state and may be used from any
// thread (link hand-overs run on the task pool).

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hx {

// What a global-shortcut facility reports with each event: the modifier set
// and the main key's code. Two registrations of one combination are equal.
struct HotkeyId {
  std::uint32_t modifiers = 0;
  std::uint32_t key = 0;
  auto operator<=>(const HotkeyId&) const = default;
};

enum class KeyState { kPressed, kReleased };

class GlobalShortcutFacility {
 public:
  using Handler = std::function<void(const HotkeyId&, KeyState)>;
  virtual ~GlobalShortcutFacility() = default;
  // Turns a candidate text ("control+shift+M") into a hotkey; the error is
  // the facility's own English wording.
  virtual std::expected<HotkeyId, std::string> parse(std::string_view candidate) = 0;
  // System-wide, without auto-repeat; fails when another program holds it.
  virtual Status register_hotkey(const HotkeyId& id) = 0;
  // The same for a desktop that answers later (a portal that may ask the
  // user first): `done` gets the outcome on the main thread, at once or
  // from a later turn of the main loop. Main thread.
  using RegisterDone = std::move_only_function<void(Status)>;
  virtual void register_hotkey_later(const HotkeyId& id, RegisterDone done) { done(register_hotkey(id)); }
  // The keys the desktop assigned to a registered hotkey, in its own words,
  // where the desktop rather than the facility places them; else empty.
  virtual std::string assigned_trigger(const HotkeyId&) const { return {}; }
  virtual Status unregister_hotkey(const HotkeyId& id) = 0;
  // One handler for every registered hotkey, called on the main thread.
  virtual void set_handler(Handler handler) = 0;
};

class AutostartFacility {
 public:
  virtual ~AutostartFacility() = default;
  virtual Status enable() = 0;
  // Removing an entry that does not exist is an error with the system's text.
  virtual Status disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

class OpenerFacility {
 public:
  virtual ~OpenerFacility() = default;
  // Hands a URL or a local path to the system's default handler.
  virtual Status open_url(std::string_view url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class TrayEvent { kLeftClick, kMenuItem };

class TrayFacility {
 public:
  using Handler = std::function<void(TrayEvent, std::string_view item_id)>;
  virtual ~TrayFacility() = default;
  // Builds the icon with its tooltip and menu; the handler runs on the main
  // thread for left-button releases and menu choices.
  virtual Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu,
                        Handler handler) = 0;
  // Whether the icon sits in a notification area the user can reach: false
  // before create() and on a desktop that has none.
  virtual bool shown() const = 0;
};

// One notification as the shell builds it. `id` is the shell's own number;
// it and `extra` (an object of string values) come back with every action on
// the notification, however the platform carries them.
struct NotificationRequest {
  std::int32_t id = 0;
  std::string title;
  std::string body;
  Json extra = Json::object();
};

// What the user did to a shown notification: "tap" for a click on the
// notification itself, else the platform's own action name. `id` is absent
// where the platform could not say which notification it was.
struct NotificationAction {
  std::string action;
  std::optional<std::int32_t> id;
  Json extra = Json::object();
};

class NotificationFacility {
 public:
  using ActionHandler = std::function<void(const NotificationAction&)>;
  using ShowDone = std::move_only_function<void(Status)>;
  virtual ~NotificationFacility() = default;
  // Shows it, then hands `done` the outcome (or the platform's failure
  // text) on the main thread: at once, or from a later turn of the main
  // loop where the platform answers over IPC, so a notification server
  // that is slow or hung never holds the main thread. Main thread.
  virtual void show(const NotificationRequest& request, ShowDone done) = 0;
  // One handler for every action; it runs on the facility's own thread
  // (the main loop on Linux), so it must not touch windows directly.
  virtual void set_action_handler(ActionHandler handler) = 0;
};

}  // namespace hx
