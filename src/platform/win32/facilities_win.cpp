#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "core/child_environment.h"
#include "core/thread_name.h"
#include "core/win_text.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/shell_execute_text.h"
#include "platform/win32/tray_icon.h"

namespace hx::win32 {

namespace {

// Shell extensions, the "How do you want to open this?" prompt and DDE
// handlers expect the caller in a single-threaded apartment; pool threads have
// none. S_FALSE (already in one) is paired as well, as every success must be.
class SingleThreadedApartment {
 public:
  SingleThreadedApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~SingleThreadedApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

Status shell_open_here(ShellExecuteCall call, const std::wstring& target) {
  // The browser it may start inherits this process's environment, and
  // ShellExecuteW takes no other.
  INT_PTR result = 0;
  {
    const ChildEnvironment for_the_child;
    // A number above 32 on success; 32 or less is one of its own failure
    // values, not a Win32 error code.
    result = reinterpret_cast<INT_PTR>(call(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  }
  if (result > 32) return {};
  return std::unexpected("ShellExecuteW: " + shell_execute_failure_text(result));
}

Status shell_open(ShellExecuteCall call, const std::wstring& target) {
  {
    const SingleThreadedApartment apartment;
    if (SUCCEEDED(apartment.result())) return shell_open_here(call, target);
    if (apartment.result() != RPC_E_CHANGED_MODE) {
      return std::unexpected("CoInitializeEx: " + hresult_text(apartment.result()));
    }
  }
  // The thread is in the multithreaded apartment already, which it cannot
  // leave: open on a thread of our own.
  Status status;
  std::thread opener([&] {
    set_current_thread_name("hx-open");
    const SingleThreadedApartment apartment;
    status = SUCCEEDED(apartment.result()) ? shell_open_here(call, target)
                                           : std::unexpected("CoInitializeEx: " + hresult_text(apartment.result()));
  });
  opener.join();
  return status;
}

class Opener final : public OpenerFacility {
 public:
  explicit Opener(ShellExecuteCall call) : call_(call) {}
  Status open_url(std::string_view url) override { return shell_open(call_, widen(url)); }
  Status open_path(const std::filesystem::path& path) override { return shell_open(call_, path.native()); }

 private:
  ShellExecuteCall call_;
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

std::unique_ptr<OpenerFacility> make_opener() { return make_opener(ShellExecuteW); }
std::unique_ptr<OpenerFacility> make_opener(ShellExecuteCall call) { return std::make_unique<Opener>(call); }
std::unique_ptr<TrayFacility> make_tray(std::shared_ptr<TrayIcon> icon) {
  return std::make_unique<IconTray>(std::move(icon));
}

std::unique_ptr<NotificationFacility> make_notifications(std::shared_ptr<TrayIcon> icon) {
  return std::make_unique<BalloonNotifications>(std::move(icon));
}

}  // namespace hx::win32
