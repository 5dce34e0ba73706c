#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/x11_shortcuts.h"

namespace hx::gtk {

namespace {

// Where no X11 display serves global hotkeys (a Wayland session without
// XWayland), every registration fails with the reason.
class UnavailableShortcuts final : public GlobalShortcutFacility {
 public:
  explicit UnavailableShortcuts(std::string reason)
      : text_("global shortcuts are not available: " + std::move(reason)) {}
  std::expected<HotkeyId, std::string> parse(std::string_view) override { return std::unexpected(text_); }
  Status register_hotkey(const HotkeyId&) override { return std::unexpected(text_); }
  Status unregister_hotkey(const HotkeyId&) override { return std::unexpected(text_); }
  void set_handler(Handler) override {}

 private:
  std::string text_;
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts() {
  std::string error;
  if (auto x11 = make_x11_shortcuts(&error)) return x11;
  return std::make_unique<UnavailableShortcuts>(error.empty() ? "no X11 display" : error);
}

}  // namespace hx::gtk
