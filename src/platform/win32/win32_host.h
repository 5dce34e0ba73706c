#pragma once

// The Win32 host: the Host every subsystem talks to, over the main window,
// the main queue and the page's WebView2 controller. Main thread, except
// where Host says otherwise.

#include <memory>
#include <string>

#include "core/com_ptr.h"
#include "core/config.h"
#include "core/win_handle.h"
#include "host/app_builder.h"
#include "host/local_content.h"
#include "host/host.h"
#include "platform/win32/main_queue.h"
#include "platform/win32/main_window.h"
#include "platform/win32/runtime.h"
#include "platform/win32/page_bridge.h"
#include "platform/win32/runtime_search.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

struct HostFacilities {
  std::unique_ptr<OpenerFacility> opener;
  std::unique_ptr<NotificationFacility> notifications;
  std::unique_ptr<AutostartFacility> autostart;
  std::unique_ptr<GlobalShortcutFacility> global_shortcut;
  std::unique_ptr<TrayFacility> tray;
};

class Win32Host final : public Host {
 public:
  Win32Host(const Config& config, AppHooks hooks, HostFacilities facilities, std::unique_ptr<MainQueue> queue,
            LocalContent local_content = {});
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  // Creates the main window from the record, starts creating the page's
  // browser in it and runs the set-up step.
  Status start(const FoundRuntime& runtime);
  // Destroys the window (the window-event hook sees it), closes the
  // browser and stops the pools.
  void shut_down();
  // A second launch reached us (main thread).
  void second_instance(std::vector<std::string> args, std::string cwd);

  // --- Host ---
  Window* window(std::string_view label) override;
  Status emit(std::string_view event, const Json& payload) override;
  void post_main(std::move_only_function<void()> fn) override;
  WorkerPool& task_pool() override { return tasks_; }
  WorkerPool& blocking_pool() override { return blocking_; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  Status request_exit(int code) override;
  SharedStates& states() override { return states_; }
  std::shared_ptr<Channel> channel(std::uint32_t id) override;
  OpenerFacility& opener() override { return *facilities_.opener; }
  AutostartFacility& autostart() override { return *facilities_.autostart; }
  GlobalShortcutFacility& global_shortcut() override { return *facilities_.global_shortcut; }
  TrayFacility& tray() override { return *facilities_.tray; }
  NotificationFacility& notifications() override { return *facilities_.notifications; }

 private:
  Status start_browser(const FoundRuntime& runtime);
  void on_environment(HRESULT hr, ICoreWebView2Environment* environment);
  void on_controller(HRESULT hr, ICoreWebView2Controller* controller);
  void restart_browser();
  // Logs a failure that leaves the window without a browser, tells the user
  // once in a message box, and ends the run with status 1.
  void fail_browser(BrowserStep step, const std::string& detail);
  void navigate_home();

  const Config& config_;
  AppHooks hooks_;
  HostFacilities facilities_;
  SharedStates states_;
  WorkerPool tasks_;
  WorkerPool blocking_;
  std::unique_ptr<MainQueue> queue_;
  LocalContent local_content_;
  FoundRuntime runtime_;
  // The runtime's DLL outlives every object it handed out (members are
  // destroyed in reverse order).
  ScopedModule runtime_module_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  bool browser_failed_ = false;
};

}  // namespace hx::win32
