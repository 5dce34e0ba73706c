#include <windows.h>
#include <shellapi.h>

#include "core/win_text.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/tray_icon.h"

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

class IconTray final : public TrayFacility {
 public:
  explicit IconTray(std::shared_ptr<TrayIcon> icon) : icon_(std::move(icon)) {}
  Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu, Handler handler) override {
    return icon_->create(tooltip, menu, std::move(handler));
  }
  bool shown() const override { return icon_->shown(); }

 private:
  std::shared_ptr<TrayIcon> icon_;
};

class BalloonNotifications final : public NotificationFacility {
 public:
  explicit BalloonNotifications(std::shared_ptr<TrayIcon> icon) : icon_(std::move(icon)) {}
  void show(const NotificationRequest& request, ShowDone done) override { done(icon_->show_balloon(request)); }
  void set_action_handler(ActionHandler handler) override { icon_->set_action_handler(std::move(handler)); }

 private:
  std::shared_ptr<TrayIcon> icon_;
};

}  // namespace

std::unique_ptr<OpenerFacility> make_opener() { return std::make_unique<Opener>(); }
std::unique_ptr<TrayFacility> make_tray(std::shared_ptr<TrayIcon> icon) {
  return std::make_unique<IconTray>(std::move(icon));
}

std::unique_ptr<NotificationFacility> make_notifications(std::shared_ptr<TrayIcon> icon) {
  return std::make_unique<BalloonNotifications>(std::move(icon));
}

}  // namespace hx::win32
