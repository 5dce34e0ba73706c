/*
 * Runs the main window and the WebView2 browser inside it, and passes the other subsystems'
 * requests to the queue, the pools and the page bridge. Start-up is a chain of callbacks: start
 * creates the window, start_browser asks for an environment, on_environment for a controller, and
 * on_controller wires up the view before navigate_home loads the page. The window can be destroyed
 * between these steps, so each callback checks that it is still alive. A dead browser process
 * sends the chain round again through restart_browser, while creation failures end in
 * fail_browser.
 */
#include "platform/win32/win32_host.h"

#include <fmt/format.h>

#include "core/build_values.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/win_text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/environment_options.h"
#include "platform/win32/downloads.h"
#include "platform/win32/local_content.h"
#include "platform/win32/page_events.h"
#include "platform/win32/runtime.h"

namespace hx::win32 {

// config is kept by reference and must outlive the host. The bridge is built in the body, once the
// hooks and configuration it receives are in place.
Win32Host::Win32Host(const Config& config, AppHooks hooks, HostFacilities facilities,
                     std::unique_ptr<MainQueue> queue, LocalContent local_content)
    : config_(config),
      hooks_(std::move(hooks)),
      facilities_(std::move(facilities)),
      tasks_({"hx-task", 2, 4}),
      blocking_({"hx-blocking", 0, 64}),
      queue_(std::move(queue)),
      local_content_(std::move(local_content)) {
  bridge_ = std::make_unique<PageBridge>(*this, config_, hooks_);
}

// Repeats the shutdown in case the owner has not called it; the null checks and resets in
// shut_down allow for a second pass.
Win32Host::~Win32Host() { shut_down(); }

Status Win32Host::start(const FoundRuntime& runtime) {
  // The callbacks are matched by position, so their order must follow MainWindow::Callbacks. They
  // test controller_ because the window exists well before the controller arrives. The first
  // answers true when there is no hook.
  MainWindow::Callbacks callbacks{
      [this] { return !hooks_.window_event || hooks_.window_event(*this, "main", WindowEvent::kCloseRequested); },
      [this] {
        // The bridge lets go of the view before Close ends it, and the hook hears of the
        // destruction last.
        if (bridge_) bridge_->detach();
        if (controller_) controller_->Close();
        if (hooks_.window_event) (void)hooks_.window_event(*this, "main", WindowEvent::kDestroyed);
      },
      [this](const RECT& client) {
        // Sizes reported before the controller exists are dropped here; on_controller makes up for
        // them by reading the client area itself.
        if (controller_) controller_->put_Bounds(client);
      },
      [this] {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      },
      [this] {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
      },
  };
  auto window = MainWindow::create(config_.window, std::move(callbacks));
  if (!window) return std::unexpected(window.error());
  window_ = std::move(*window);
  // Only failures to begin are seen here; later ones reach fail_browser from the callbacks. start
  // still returns success, since fail_browser has already requested exit with status 1.
  if (auto r = start_browser(runtime); !r) {
    // The run ends at once, so the set-up (tray, hotkeys) is not started.
    fail_browser(BrowserStep::kEnvironment, r.error());
    return {};
  }
  if (hooks_.setup) return hooks_.setup(*this);
  return {};
}

Status Win32Host::start_browser(const FoundRuntime& runtime) {
  // Kept for restart_browser, which passes runtime_ back in, so on a restart this assigns the
  // object to itself.
  runtime_ = runtime;
  auto data = user_data_folder(config_.identifier);
  if (!data) return std::unexpected(data.error());
  log_line(fmt::format("[webview2] среда выполнения: {}", runtime.described));
  auto options = make_environment_options(shell_environment_options(config_));
  auto done = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT hr, ICoreWebView2Environment* environment) {
        on_environment(hr, environment);
        return S_OK;
      });
  auto module = start_environment(runtime, *data, options.get(), done.get());
  if (!module) return std::unexpected(module.error());
  // Replaced only on success; after a failed restart the previous module stays loaded.
  runtime_module_ = std::move(*module);
  return {};
}

void Win32Host::on_environment(HRESULT hr, ICoreWebView2Environment* environment) {
  if (FAILED(hr) || environment == nullptr) {
    fail_browser(BrowserStep::kEnvironment, fmt::format("среда не создана: {}", hresult_text(hr)));
    return;
  }
  if (!window_ || !window_->alive()) return;  // the host is shutting down
  // The argument is borrowed from the runtime, so keeping it past this callback takes a reference
  // of our own.
  environment->AddRef();
  environment_ = ComPtr<ICoreWebView2Environment>(environment);
  auto done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Controller* controller) {
        on_controller(result, controller);
        return S_OK;
      });
  const HRESULT created = environment_->CreateCoreWebView2Controller(window_->handle(), done.get());
  if (FAILED(created)) {
    fail_browser(BrowserStep::kController, fmt::format("CreateCoreWebView2Controller: {}", hresult_text(created)));
  }
}

void Win32Host::on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr) || controller == nullptr) {
    fail_browser(BrowserStep::kController, fmt::format("окно браузера не создано: {}", hresult_text(hr)));
    return;
  }
  controller->AddRef();
  controller_ = ComPtr<ICoreWebView2Controller>(controller);
  // The window went away while the controller was being created. Its destroy callback found no
  // controller to close, so that is done here.
  if (!window_ || !window_->alive()) {
    controller_->Close();
    return;
  }
  RECT client{};
  GetClientRect(window_->handle(), &client);
  controller_->put_Bounds(client);
  const HRESULT got = controller_->get_CoreWebView2(view_.out());
  if (FAILED(got) || !view_) {
    report_error(fmt::format("[webview2] get_CoreWebView2: {}", hresult_text(got)));
    return;
  }
  // The browser process is gone once that event arrives; the new one is
  // built when the event's handler has returned.
  apply_view_settings(view_.get(), std::string_view(build::kPreset) == "release");
  // Posted rather than called directly, because restart_browser closes the controller whose view
  // is still delivering the event.
  auto exited = [this] { post_main([this] { restart_browser(); }); };
  auto started = [this] { bridge_->navigation_started(); };
  // A failure in this step or the next two is logged and the page is still loaded.
  if (auto r = connect_page_events(view_.get(), *this, hooks_, started, exited); !r) {
    report_error("[webview2] " + r.error());
  }
  if (auto r = serve_local_content(view_.get(), environment_.get(), config_, local_content_); !r) {
    report_error("[webview2] " + r.error());
  }
  if (auto r = guard_downloads(view_.get(), *this, config_, window_->handle()); !r) {
    report_error("[webview2] " + r.error());
  }
  // The runtime installs the bridge's script asynchronously and a document
  // created before that runs without it, so the page is asked for only then.
  auto ready = [this, view = view_.get()] {
    // The browser may have been restarted while the script was being installed; a late answer for
    // the old view must not navigate the new one.
    if (view_.get() == view) navigate_home();
  };
  if (auto r = bridge_->attach(view_.get(), ready); !r) {
    report_error("[webview2] " + r.error());
    navigate_home();
  }
}

void Win32Host::navigate_home() {
  // The widened string is a temporary that lives until Navigate returns.
  const HRESULT navigated = view_->Navigate(widen(config_.window.url).c_str());
  if (FAILED(navigated)) report_error(fmt::format("[webview2] Navigate: {}", hresult_text(navigated)));
  // The window took the focus before the page's window was there.
  if (controller_ && window_ && GetFocus() == window_->handle()) {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

// Rebuilds from the environment up, as the old objects belong to the dead process. The new page
// starts at the configured URL, not where the user was.
void Win32Host::restart_browser() {
  if (!window_ || !window_->alive()) return;
  bridge_->detach();
  if (controller_) controller_->Close();
  // Released from the view up to the environment, while runtime_module_ still holds the DLL that
  // implements them.
  view_.reset();
  controller_.reset();
  environment_.reset();
  if (auto r = start_browser(runtime_); !r) fail_browser(BrowserStep::kEnvironment, r.error());
}

void Win32Host::fail_browser(BrowserStep step, const std::string& detail) {
  report_error("[webview2] " + detail);
  // Later failures are logged but open no second box. The flag is set before the box appears,
  // since a message box dispatches messages and another failure can arrive while it is open.
  if (browser_failed_) return;
  browser_failed_ = true;
  // The box stands alone: an empty window behind it would say nothing.
  if (window_) (void)window_->hide();
  show_browser_failure(config_.product_name, step, detail);
  if (auto r = request_exit(1); !r) report_error("[webview2] " + r.error());
}

void Win32Host::shut_down() {
  // Goes first so that its destroy callback still finds the bridge and controller, and so that
  // late creation callbacks see a dead window and stop.
  if (window_) window_->destroy();
  if (bridge_) bridge_->detach();
  view_.reset();
  controller_.reset();
  environment_.reset();
  // The pools stop while queue_ and states_ still exist, because work running on them can reach
  // both through the host.
  tasks_.shutdown();
  blocking_.shutdown();
}

void Win32Host::second_instance(std::vector<std::string> args, std::string cwd) {
  if (hooks_.on_second_instance) hooks_.on_second_instance(*this, std::move(args), std::move(cwd));
}

// Returns null for an unknown label and also once the window is destroyed, so callers must check
// on each use.
Window* Win32Host::window(std::string_view label) {
  if (!window_ || !window_->alive() || label != window_->label()) return nullptr;
  return window_.get();
}

Status Win32Host::emit(std::string_view event, const Json& payload) {
  // The name and payload are copied because the lambda runs later, when the caller's view may be
  // gone. Success means queued, not delivered to the page.
  post_main([this, event = std::string(event), payload] { bridge_->post_event(event, payload); });
  return {};
}

void Win32Host::post_main(std::move_only_function<void()> fn) { queue_->post(std::move(fn)); }

// Uses the same identifier as the browser's user data folder, so changing it affects both places.
std::expected<std::filesystem::path, std::string> Win32Host::app_data_dir() const {
  return roaming_app_data_dir(config_.identifier);
}

// Only queues the quit; the caller goes on running, and the code becomes the run's exit status.
Status Win32Host::request_exit(int code) {
  if (auto r = queue_->post_quit(code); !r) return std::unexpected(r.error());
  return {};
}

std::shared_ptr<Channel> Win32Host::channel(std::uint32_t id) { return bridge_->channel(id); }

}  // namespace hx::win32
