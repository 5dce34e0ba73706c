#include "platform/gtk/wayland_shortcuts.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/crash.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/thread_name.h"
#include "platform/gtk/portal_shortcuts.h"
#include "platform/gtk/x11_shortcuts.h"

namespace hx::gtk {

namespace {

// What a Wayland session offers: the desktop's GlobalShortcuts portal; where
// it has none or refuses a combination, the X11 key grab through XWayland,
// which hears the keys only while an X window has the focus. The X server
// is not touched unless the portal fails, so a desktop whose portal works
// never starts XWayland for the shell.
class WaylandShortcuts final : public GlobalShortcutFacility {
 public:
  WaylandShortcuts(GObjectPtr<GDBusConnection> bus, std::string app_name)
      : cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    HX_CHECK(is_main_thread());
    if (!bus) {
      portal_missing_ = "the session has no D-Bus session bus, so no desktop portal";
      asking_ = false;
      return;
    }
    portal_ = make_portal_shortcuts(GObjectPtr<GDBusConnection>::retain(bus.get()), std::move(app_name));
    portal_->set_handler([this](const HotkeyId& id, KeyState state) { report(id, state); });
    ask_for_shortcuts_portal(bus.get(), cancellable_.get(), [this](std::string missing) {
      asking_ = false;
      portal_missing_ = std::move(missing);
      if (!portal_missing_.empty()) {
        log_line(fmt::format("[hotkeys] глобальные сочетания Wayland недоступны: {}", log_text(portal_missing_)));
      }
      auto waiting = std::move(waiting_);
      for (auto& [id, done] : waiting) register_hotkey_later(id, std::move(done));
    });
  }

  ~WaylandShortcuts() override { g_cancellable_cancel(cancellable_.get()); }

  WaylandShortcuts(const WaylandShortcuts&) = delete;
  WaylandShortcuts& operator=(const WaylandShortcuts&) = delete;

  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    // Both ways name a hotkey by its modifier words and keysym.
    if (portal_) return portal_->parse(candidate);
    if (auto* x = x11()) return x->parse(candidate);
    return std::unexpected(portal_missing_ + no_fallback());
  }

  Status register_hotkey(const HotkeyId&) override {
    return std::unexpected("the desktop's shortcuts portal answers only later");
  }

  void register_hotkey_later(const HotkeyId& id, RegisterDone done) override {
    HX_CHECK(is_main_thread());
    if (asking_) {
      waiting_.emplace_back(id, std::move(done));
      return;
    }
    // One still being bound counts as registered (mute and push-to-talk may
    // be on their way at once), and is no reason to fall back.
    if (via_.contains(id) || binding_.contains(id)) {
      return done(std::unexpected("the combination is already registered by this program"));
    }
    if (!portal_missing_.empty()) return fall_back(id, portal_missing_, std::move(done));
    binding_.insert(id);
    portal_->register_hotkey_later(id, [this, id, done = std::move(done)](Status bound) mutable {
      binding_.erase(id);
      if (bound) {
        via_[id] = Via::kPortal;
        return done({});
      }
      fall_back(id, "the desktop's global shortcuts portal did not bind it: " + bound.error(), std::move(done));
    });
  }

  Status unregister_hotkey(const HotkeyId& id) override {
    HX_CHECK(is_main_thread());
    const auto via = via_.find(id);
    if (via == via_.end()) return std::unexpected("the combination is not registered");
    GlobalShortcutFacility& facility = via->second == Via::kPortal ? *portal_ : *x11_;
    if (auto r = facility.unregister_hotkey(id); !r) return r;
    via_.erase(via);
    return {};
  }

  std::string assigned_trigger(const HotkeyId& id) const override {
    const auto via = via_.find(id);
    if (via == via_.end() || via->second != Via::kPortal) return {};
    return portal_->assigned_trigger(id);
  }

  void set_handler(Handler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  enum class Via { kPortal, kX11 };

  // The X11 grab, made the first time the portal fails; null when there is
  // no X server to grab on (x11_error_ says why).
  GlobalShortcutFacility* x11() {
    if (!x11_ && x11_error_.empty()) {
      x11_ = make_x11_shortcuts(&x11_error_);
      if (x11_) {
        x11_->set_handler([this](const HotkeyId& id, KeyState state) { report(id, state); });
      } else if (x11_error_.empty()) {
        x11_error_ = "no X11 display";
      }
    }
    return x11_.get();
  }

  std::string no_fallback() {
    return fmt::format("; the X11 key grab, which would hear the keys only while an X window has the focus, "
                       "is not available either: {}",
                       x11_error_);
  }

  void fall_back(const HotkeyId& id, const std::string& reason, RegisterDone done) {
    GlobalShortcutFacility* x = x11();
    if (x == nullptr) return done(std::unexpected(reason + no_fallback()));
    if (auto r = x->register_hotkey(id); !r) {
      return done(std::unexpected(fmt::format(
          "{}; the X11 key grab, which would hear the keys only while an X window has the focus, failed too: {}",
          reason, r.error())));
    }
    via_[id] = Via::kX11;
    log_line(fmt::format("[hotkeys] сочетание захвачено через X11 и действует, только пока фокус у окна X11: {}",
                         log_text(reason)));
    done({});
  }

  void report(const HotkeyId& id, KeyState state) {
    const Handler handler = handler_;
    if (handler) handler(id, state);
  }

  GObjectPtr<GCancellable> cancellable_;
  std::unique_ptr<GlobalShortcutFacility> portal_;
  bool asking_ = true;
  std::string portal_missing_;  // why the portal cannot serve; empty when it can
  std::vector<std::pair<HotkeyId, RegisterDone>> waiting_;
  std::unique_ptr<GlobalShortcutFacility> x11_;
  std::string x11_error_;
  std::map<HotkeyId, Via> via_;
  std::set<HotkeyId> binding_;  // asked of the portal, not answered yet
  Handler handler_;
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_wayland_shortcuts(GObjectPtr<GDBusConnection> bus,
                                                               std::string app_name) {
  return std::make_unique<WaylandShortcuts>(std::move(bus), std::move(app_name));
}

}  // namespace hx::gtk
