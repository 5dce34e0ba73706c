/*
 * Implements the shortcut facility for hosts without one: the reason is joined to a fixed prefix
 * once, and parsing, registering and unregistering all return that text.
 */
#include "host/unavailable_shortcuts.h"

namespace hx {

namespace {

class UnavailableShortcuts final : public GlobalShortcutFacility {
 public:
  explicit UnavailableShortcuts(std::string reason)
      : text_("global shortcuts are not available: " + std::move(reason)) {}
  std::expected<HotkeyId, std::string> parse(std::string_view) override { return std::unexpected(text_); }
  Status register_hotkey(const HotkeyId&) override { return std::unexpected(text_); }
  Status unregister_hotkey(const HotkeyId&) override { return std::unexpected(text_); }
  // The handler is dropped, since no registration succeeds and so no event can arrive.
  void set_handler(Handler) override {}

 private:
  std::string text_;
};

}  // namespace

std::unique_ptr<GlobalShortcutFacility> make_unavailable_shortcuts(std::string reason) {
  return std::make_unique<UnavailableShortcuts>(std::move(reason));
}

}  // namespace hx
