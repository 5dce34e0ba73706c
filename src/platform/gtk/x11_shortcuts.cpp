#include "platform/gtk/x11_shortcuts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/crash.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "platform/gtk/x11_display.h"
#include "platform/gtk/x11_event_source.h"
#include "platform/gtk/x11_keynames.h"
#include "platform/gtk/x11_raw_keys.h"
#include "x11/xlib.h"

namespace hx::gtk {

namespace {

constexpr unsigned kKeyboardModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
constexpr std::uint32_t kShortcutModifiers = kControl | kShift | kAlt | kSuper;

// Where a hotkey sits on the keyboard under the current keymap: the key
// code of its keysym, its modifier words as X modifier bits, and the grabbed
// variants of those bits. A key code of 0 means the keymap lacks the key.
struct Placement {
  unsigned keycode = 0;
  unsigned modifiers = 0;
  std::vector<unsigned> masks;
  bool operator==(const Placement&) const = default;
};

// Root-window key grabs. A hotkey's identity is its modifier words and its
// keysym, so it survives a keymap change that moves the keysym to another
// key; the grab follows it there.
//
// The server only reports presses to a passive grab, and the press turns it
// into an active grab of the whole keyboard until the key goes up. Holding
// push-to-talk must not take the keyboard from the game or the text field
// the user is in, so the keyboard is given back as soon as the press is
// read, and the release is seen as an XInput 2 raw event, which arrives
// whoever has the keyboard. The one exception is our own grab: while it is
// active the server hands the release to us as an ordinary event instead of
// the raw one, which happens when the key goes up before the grab is given
// back. The server's auto-repeat of a held hotkey activates the grab again
// with each repeated press, some 25 times a second; each is given back the
// same way. Those grabs freeze the keyboard until we give them back: a key
// typed in between then waits in the server and goes to its own window,
// where an unfrozen grab would have handed it to us and lost it. A server
// without raw events keeps the old way: the grab lasts until the release,
// which then reaches us as an ordinary event, so nothing is frozen there.
class X11Shortcuts final : public GlobalShortcutFacility {
 public:
  X11Shortcuts(DisplayPtr display, AutoRepeat repeat)
      : display_(std::move(display)),
        root_(DefaultRootWindow(display_.get())),
        bits_(read_modifier_bits(display_.get())),
        raw_releases_(RawKeyReleases::select(display_.get(), root_)),
        events_(display_.get(), [this](XEvent& event) { on_event(event); }) {
    HX_CHECK(is_main_thread());
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_.get(), repeat == AutoRepeat::kServerDetects ? True : False, &supported);
    server_drops_repeat_releases_ = repeat == AutoRepeat::kServerDetects && supported == True;
  }

  ~X11Shortcuts() override {
    HX_CHECK(is_main_thread());
    // Closing the connection ends the grabs as well, but only once the
    // server notices; given back now, the keys are free for the next owner
    // at once.
    for (const auto& [id, placement] : registrations_) ungrab(placement);
    // A press not yet read may have frozen the keyboard: thawed now, not
    // once the server notices the closed connection.
    if (raw_releases_) XUngrabKeyboard(display_.get(), CurrentTime);
    XFlush(display_.get());
  }

  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    HX_CHECK(is_main_thread());
    const auto combo = parse_key_combo(candidate);
    if (!combo) return std::unexpected(combo.error());
    if (XKeysymToKeycode(display_.get(), combo->keysym) == 0) {
      const char* name = XKeysymToString(combo->keysym);
      return std::unexpected(fmt::format("the key {} is not on this keyboard", name != nullptr ? name : "?"));
    }
    return HotkeyId{combo->modifiers, static_cast<std::uint32_t>(combo->keysym)};
  }

  Status register_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    if (registrations_.contains(id)) return std::unexpected("the combination is already registered by this program");
    Placement placement = place(id);
    if (placement.keycode == 0 || (id.modifiers & ~kShortcutModifiers) != 0) {
      return std::unexpected("the combination does not name a key of this keyboard");
    }
    if (const int code = grab(placement); code != Success) {
      if (code == BadAccess) return std::unexpected("the combination is already taken by another program");
      return std::unexpected(
          fmt::format("the X server refused the key grab: {}", x_error_text(display_.get(), code)));
    }
    registrations_.emplace(id, std::move(placement));
    return {};
  }

  Status unregister_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    const auto registration = registrations_.find(id);
    if (registration == registrations_.end()) return std::unexpected("the combination is not registered");
    // A key held right now ends here: the release that comes later belongs
    // to nothing, and the page must not be left talking.
    if (const auto held = std::ranges::find(held_, id, [](const auto& entry) { return entry.second; });
        held != held_.end()) {
      held_.erase(held);
      if (!raw_releases_) XUngrabKeyboard(display_.get(), CurrentTime);
      report(id, KeyState::kReleased);
    }
    ungrab(registration->second);
    registrations_.erase(registration);
    return {};
  }

  void set_handler(Handler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  Placement place(const HotkeyId& id) const {
    Placement placement;
    placement.keycode = XKeysymToKeycode(display_.get(), id.key);
    if ((id.modifiers & kControl) != 0) placement.modifiers |= ControlMask;
    if ((id.modifiers & kShift) != 0) placement.modifiers |= ShiftMask;
    if ((id.modifiers & kAlt) != 0) placement.modifiers |= bits_.alt;
    if ((id.modifiers & kSuper) != 0) placement.modifiers |= bits_.super;
    if (placement.keycode != 0) placement.masks = grab_masks(placement.modifiers);
    return placement;
  }

  // The modifier set with every combination of the lock modifiers, which the
  // server compares like any other.
  std::vector<unsigned> grab_masks(unsigned modifiers) const {
    std::vector<unsigned> locks;
    for (const unsigned lock : {static_cast<unsigned>(LockMask), bits_.num_lock, bits_.scroll_lock}) {
      if (lock != 0 && (lock & modifiers) == 0 && std::ranges::find(locks, lock) == locks.end()) {
        locks.push_back(lock);
      }
    }
    std::vector<unsigned> masks;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
      unsigned mask = modifiers;
      for (std::size_t i = 0; i < locks.size(); ++i) {
        if ((subset & (1u << i)) != 0) mask |= locks[i];
      }
      masks.push_back(mask);
    }
    return masks;
  }

  // Grabs every variant, or none: on failure the ones made are undone.
  // Returns the first X error, Success when all went through.
  int grab(const Placement& placement) {
    int code = Success;
    {
      XErrorTrap trap(display_.get());
      const int keyboard_mode = raw_releases_ ? GrabModeSync : GrabModeAsync;
      for (const unsigned mask : placement.masks) {
        XGrabKey(display_.get(), static_cast<int>(placement.keycode), mask, root_, False, GrabModeAsync,
                 keyboard_mode);
      }
      code = trap.sync();
    }
    // Ungrabbing touches only this connection's grabs, never another
    // program's, so undoing every variant is safe.
    if (code != Success) ungrab(placement);
    return code;
  }

  void ungrab(const Placement& placement) {
    XErrorTrap trap(display_.get());
    for (const unsigned mask : placement.masks) {
      XUngrabKey(display_.get(), static_cast<int>(placement.keycode), mask, root_);
    }
    trap.sync();
  }

  void on_event(XEvent& event) {
    switch (event.type) {
      case KeyPress: on_press(event.xkey); break;
      case KeyRelease: on_release(event.xkey); break;
      case MappingNotify: on_keymap_change(event.xmapping); break;
      default:
        if (raw_releases_) {
          if (const auto keycode = raw_releases_->released_key(event)) release(*keycode);
        }
        break;
    }
  }

  void on_press(const XKeyEvent& key) {
    // Every press that reaches us came through one of our grabs, which now
    // holds the whole keyboard; with releases seen as raw events, it is
    // handed back at once, the press's time naming the grab it ends. Sent
    // now rather than with the next round of the loop, after the handler:
    // every key typed meanwhile would be ours and lost to its program.
    if (raw_releases_) {
      XUngrabKeyboard(display_.get(), key.time);
      XFlush(display_.get());
    }
    // A press of a key that is already down is its auto-repeat.
    if (held_.contains(key.keycode)) return;
    const unsigned modifiers = key.state & kKeyboardModifiers & ~bits_.locks();
    const auto registration = std::ranges::find_if(registrations_, [&](const auto& entry) {
      return entry.second.keycode == key.keycode && entry.second.modifiers == modifiers;
    });
    if (registration == registrations_.end()) return;
    held_.emplace(key.keycode, registration->first);
    report(registration->first, KeyState::kPressed);
  }

  void on_release(const XKeyEvent& key) {
    if (!held_.contains(key.keycode) || is_repeat_release(key)) return;
    release(key.keycode);
  }

  void release(unsigned keycode) {
    const auto held = held_.find(keycode);
    if (held == held_.end()) return;
    const HotkeyId id = held->second;
    held_.erase(held);
    report(id, KeyState::kReleased);
  }

  // Without detectable auto-repeat a held key sends a release and a press
  // with one time stamp before each repeat. The server generates the two
  // together, so after a round trip the press, if any, is in our queue; it
  // is taken out with its release.
  bool is_repeat_release(const XKeyEvent& release) {
    if (server_drops_repeat_releases_) return false;
    XSync(display_.get(), False);
    XEvent press;
    auto same_key_and_time = [](Display*, XEvent* event, XPointer arg) -> Bool {
      const auto* r = reinterpret_cast<const XKeyEvent*>(arg);
      return event->type == KeyPress && event->xkey.keycode == r->keycode && event->xkey.time == r->time;
    };
    XKeyEvent copy = release;
    if (XCheckIfEvent(display_.get(), &press, same_key_and_time, reinterpret_cast<XPointer>(&copy)) != True) {
      return false;
    }
    // The repeated press activated the grab again and froze the keyboard;
    // taken out here, it never reaches on_press, so it is given back here.
    if (raw_releases_) {
      XUngrabKeyboard(display_.get(), press.xkey.time);
      XFlush(display_.get());
    }
    return true;
  }

  // A new layout or modifier map may move a hotkey's keysym to another key
  // or its modifier words to other bits. The grabs that no longer fit are
  // all given back before the new ones are made, since one hotkey's new key
  // may be another's old one. The server sends several notices for one
  // change, and one each time input switches between keyboards, so hotkeys
  // that stay put are not touched.
  void on_keymap_change(XMappingEvent& event) {
    XRefreshKeyboardMapping(&event);
    bits_ = read_modifier_bits(display_.get());
    std::vector<std::pair<const HotkeyId*, Placement>> moved;
    for (const auto& [id, placement] : registrations_) {
      Placement now = place(id);
      if (now != placement) moved.emplace_back(&id, std::move(now));
    }
    for (const auto& [id, now] : moved) ungrab(registrations_.at(*id));
    for (auto& [id, now] : moved) {
      if (now.keycode == 0) {
        log_line(fmt::format("[hotkeys] в новой раскладке нет клавиши {}: сочетание не действует",
                             key_name(id->key)));
      } else if (const int code = grab(now); code != Success) {
        log_line(fmt::format("[hotkeys] после смены раскладки сочетание с клавишей {} не захвачено: {}",
                             key_name(id->key), x_error_text(display_.get(), code)));
        now = Placement{};
      }
      // A hotkey left without a grab is tried again at the next change.
      registrations_.at(*id) = std::move(now);
    }
  }

  static std::string key_name(std::uint32_t keysym) {
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : fmt::format("0x{:x}", keysym);
  }

  void report(const HotkeyId& id, KeyState state) {
    // A copy, so the handler may replace itself while it runs.
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  DisplayPtr display_;  // first member: closed after everything that uses it
  Window root_;
  ModifierBits bits_;
  std::optional<RawKeyReleases> raw_releases_;
  bool server_drops_repeat_releases_ = false;
  std::map<HotkeyId, Placement> registrations_;
  std::map<unsigned, HotkeyId> held_;  // key code of a hotkey now down -> hotkey
  Handler handler_;
  XEventSource events_;  // last member: stops delivering before the rest goes
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_x11_shortcuts(std::string* error) {
  return make_x11_shortcuts(AutoRepeat::kServerDetects, error);
}

std::unique_ptr<GlobalShortcutFacility> make_x11_shortcuts(AutoRepeat repeat, std::string* error) {
  auto display = open_display();
  if (!display) {
    if (error != nullptr) *error = fmt::format("global hotkeys need X11: {}", display.error());
    return nullptr;
  }
  return std::make_unique<X11Shortcuts>(std::move(*display), repeat);
}

}  // namespace hx::gtk
