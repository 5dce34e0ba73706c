#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "core/win_text.h"
#include "platform/win32/facilities_win.h"

namespace hx::win32 {

namespace {

Status shell_open(const std::wstring& target) {
  // ShellExecuteW answers a number above 32 on success, an error code
  // otherwise.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return std::unexpected("ShellExecuteW: " + win32_error_text(static_cast<DWORD>(result)));
}

class Opener final : public OpenerFacility {
 public:
  Status open_url(std::string_view url) override { return shell_open(widen(url)); }
  Status open_path(const std::filesystem::path& path) override { return shell_open(path.native()); }
};

std::string pending(std::string_view what) { return fmt::format("{}: пока не поддерживается в сборке для Windows", what); }

class PendingNotifications final : public NotificationFacility {
 public:
  Status show(const NotificationRequest&) override { return std::unexpected(pending("уведомления")); }
  void set_action_handler(ActionHandler) override {}
};

class PendingGlobalShortcuts final : public GlobalShortcutFacility {
 public:
  std::expected<HotkeyId, std::string> parse(std::string_view) override {
    return std::unexpected(pending("глобальные сочетания клавиш"));
  }
  Status register_hotkey(const HotkeyId&) override { return std::unexpected(pending("глобальные сочетания клавиш")); }
  Status unregister_hotkey(const HotkeyId&) override {
    return std::unexpected(pending("глобальные сочетания клавиш"));
  }
  void set_handler(Handler) override {}
};

class PendingTray final : public TrayFacility {
 public:
  Status create(std::string_view, const std::vector<TrayMenuItem>&, Handler) override { return {}; }
  bool shown() const override { return false; }
};

}  // namespace

std::unique_ptr<OpenerFacility> make_opener() { return std::make_unique<Opener>(); }
std::unique_ptr<NotificationFacility> make_pending_notifications() { return std::make_unique<PendingNotifications>(); }
std::unique_ptr<GlobalShortcutFacility> make_pending_global_shortcuts() {
  return std::make_unique<PendingGlobalShortcuts>();
}
std::unique_ptr<TrayFacility> make_pending_tray() { return std::make_unique<PendingTray>(); }

}  // namespace hx::win32
