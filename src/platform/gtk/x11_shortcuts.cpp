#include "platform/gtk/x11_shortcuts.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/x11_display.h"
#include "platform/gtk/x11_event_source.h"
#include "platform/gtk/x11_keynames.h"
#include "platform/gtk/x11_xlib.h"

namespace hx::gtk {

namespace {

constexpr unsigned kKeyboardModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Root-window key grabs. The server only reports presses to a passive grab,
// but the press turns it into an active grab of the whole keyboard that lasts
// until the grabbed key goes up, so the main key's release reaches us as well,
// whatever happened to the modifiers meanwhile.
class X11Shortcuts final : public GlobalShortcutFacility {
 public:
  X11Shortcuts(DisplayPtr display, AutoRepeat repeat)
      : display_(std::move(display)),
        root_(DefaultRootWindow(display_.get())),
        bits_(read_modifier_bits(display_.get())),
        events_(display_.get(), [this](XEvent& event) { on_event(event); }) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_.get(), repeat == AutoRepeat::kServerDetects ? True : False, &supported);
    server_drops_repeat_releases_ = repeat == AutoRepeat::kServerDetects && supported == True;
    XDisplayKeycodes(display_.get(), &min_keycode_, &max_keycode_);
  }

  ~X11Shortcuts() override {
    // Closing the connection ends the grabs as well, but only once the
    // server notices; given back now, the keys are free for the next owner
    // at once.
    for (const auto& [id, masks] : grabs_) ungrab(id.key, masks);
  }

  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    const auto combo = parse_key_combo(candidate);
    if (!combo) return std::unexpected(combo.error());
    const KeyCode keycode = XKeysymToKeycode(display_.get(), combo->keysym);
    if (keycode == 0) {
      const char* name = XKeysymToString(combo->keysym);
      return std::unexpected(fmt::format("the key {} is not on this keyboard", name != nullptr ? name : "?"));
    }
    HotkeyId id{0, keycode};
    if ((combo->modifiers & kControl) != 0) id.modifiers |= ControlMask;
    if ((combo->modifiers & kShift) != 0) id.modifiers |= ShiftMask;
    if ((combo->modifiers & kAlt) != 0) id.modifiers |= bits_.alt;
    if ((combo->modifiers & kSuper) != 0) id.modifiers |= bits_.super;
    return id;
  }

  Status register_hotkey(const HotkeyId& id) override {
    if (grabs_.contains(id)) return std::unexpected("the combination is already registered by this program");
    if (std::cmp_less(id.key, min_keycode_) || std::cmp_greater(id.key, max_keycode_) ||
        (id.modifiers & ~kKeyboardModifiers) != 0) {
      return std::unexpected("the combination does not name a key of this keyboard");
    }
    std::vector<unsigned> masks = grab_masks(id.modifiers);
    int code = Success;
    {
      XErrorTrap trap(display_.get());
      for (const unsigned mask : masks) {
        XGrabKey(display_.get(), static_cast<int>(id.key), mask, root_, False, GrabModeAsync, GrabModeAsync);
      }
      code = trap.sync();
    }
    if (code != Success) {
      // Ungrabbing touches only this connection's grabs, never the other
      // program's, so undoing every variant is safe.
      ungrab(id.key, masks);
      if (code == BadAccess) return std::unexpected("the combination is already taken by another program");
      return std::unexpected(
          fmt::format("the X server refused the key grab: {}", x_error_text(display_.get(), code)));
    }
    grabs_.emplace(id, std::move(masks));
    return {};
  }

  Status unregister_hotkey(const HotkeyId& id) override {
    const auto grab = grabs_.find(id);
    if (grab == grabs_.end()) return std::unexpected("the combination is not registered");
    ungrab(id.key, grab->second);
    grabs_.erase(grab);
    // A key held right now ends without a release: nothing is reported for
    // a combination once it is gone.
    std::erase_if(held_, [&](const auto& entry) { return entry.second == id; });
    return {};
  }

  void set_handler(Handler handler) override { handler_ = std::move(handler); }

 private:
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

  void ungrab(std::uint32_t keycode, const std::vector<unsigned>& masks) {
    XErrorTrap trap(display_.get());
    for (const unsigned mask : masks) XUngrabKey(display_.get(), static_cast<int>(keycode), mask, root_);
    trap.sync();
  }

  void on_event(XEvent& event) {
    switch (event.type) {
      case KeyPress: on_press(event.xkey); break;
      case KeyRelease: on_release(event.xkey); break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        bits_ = read_modifier_bits(display_.get());
        break;
      default: break;
    }
  }

  void on_press(const XKeyEvent& key) {
    // A press of a key that is already down is its auto-repeat.
    if (held_.contains(key.keycode)) return;
    const HotkeyId id{key.state & kKeyboardModifiers & ~bits_.locks(), key.keycode};
    if (!grabs_.contains(id)) return;
    held_.emplace(key.keycode, id);
    report(id, KeyState::kPressed);
  }

  void on_release(const XKeyEvent& key) {
    const auto held = held_.find(key.keycode);
    if (held == held_.end() || is_repeat_release(key)) return;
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
    return XCheckIfEvent(display_.get(), &press, same_key_and_time, reinterpret_cast<XPointer>(&copy)) == True;
  }

  void report(const HotkeyId& id, KeyState state) {
    // A copy, so the handler may replace itself while it runs.
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  DisplayPtr display_;  // first member: closed after everything that uses it
  Window root_;
  ModifierBits bits_;
  int min_keycode_ = 0;
  int max_keycode_ = 0;
  bool server_drops_repeat_releases_ = false;
  std::map<HotkeyId, std::vector<unsigned>> grabs_;  // hotkey -> the masks grabbed for it
  std::map<unsigned, HotkeyId> held_;                // keycode of a hotkey now down -> hotkey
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
