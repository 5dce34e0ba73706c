#include "platform/win32/runtime.h"

#include <windows.h>
#include <objbase.h>

#include <fmt/format.h>

#include "core/log.h"
#include "core/win_text.h"
#include "platform/win32/dpi.h"
#include "platform/win32/facilities_win.h"
#include "platform/win32/main_queue.h"
#include "platform/win32/runtime_search.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/tray_icon.h"
#include "platform/win32/win32_host.h"
#include "settings/autostart.h"

namespace hx::win32 {

namespace {

// COM in a single-threaded apartment for the main thread, which the runtime
// requires of the thread that creates and uses its objects.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

struct StartedFacilities {
  std::unique_ptr<SingleInstance> instance;
  HostFacilities host;
  bool handed_over = false;  // another instance runs; this one leaves
};

// Facilities come up in registration order. The single-instance guard is
// first, so a second launch hands over and leaves before any window, tray
// icon or hotkey exists.
std::expected<StartedFacilities, std::string> start_facilities(const AppBuilder& builder, const Config& config) {
  StartedFacilities started;
  HostFacilities& f = started.host;
  // The tray and the notifications share one notification-area icon: a
  // balloon hangs on it.
  auto icon = std::make_shared<TrayIcon>();
  for (Facility kind : builder.facilities()) {
    switch (kind) {
      case Facility::kSingleInstance: {
        auto guard = SingleInstance::acquire(config.identifier);
        if (!guard) return std::unexpected("single instance: " + guard.error());
        if (!*guard) {
          started.handed_over = true;
          return started;
        }
        started.instance = std::move(*guard);
        break;
      }
      case Facility::kOpener: f.opener = make_opener(); break;
      case Facility::kNotification: f.notifications = make_notifications(icon); break;
      case Facility::kAutostart:
        f.autostart = make_autostart_facility(config.product_name, config.identifier, builder.autostart_args());
        break;
      case Facility::kGlobalShortcut: f.global_shortcut = make_global_shortcuts(); break;
      // The plug-in, updater and process facilities have nothing of the
      // host's own.
      default: break;
    }
  }
  if (!f.opener) f.opener = make_opener();
  if (!f.notifications) f.notifications = make_notifications(icon);
  if (!f.autostart) f.autostart = make_autostart_facility(config.product_name, config.identifier, {});
  if (!f.global_shortcut) f.global_shortcut = make_global_shortcuts();
  f.tray = make_tray(icon);
  return started;
}

// The one message a user without the runtime sees: logged first, then the
// box, which returns when it is closed.
void report_missing_runtime(const Config& config, const std::string& detail) {
  log_line("[webview2] " + detail);
  MessageBoxW(nullptr, widen(missing_runtime_message(config.product_name)).c_str(),
              widen(config.product_name).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The runtime's DLL stays loaded until the process ends: the runtime keeps
// threads of its own that run its code after the last object is released,
// and it exports DllCanUnloadNow for whoever would unload it. Pinning it
// here, before the host loads it for the environment, makes the host's
// FreeLibrary at exit a no-op. A DLL that will not load or lacks the entry
// point (a damaged or changed runtime) fails here, before any window.
std::expected<void, std::string> keep_runtime_loaded(const FoundRuntime& runtime) {
  HMODULE module = LoadLibraryExW(runtime.entry_dll.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    return std::unexpected(fmt::format("LoadLibraryExW {}: {}", narrow(runtime.entry_dll.native()),
                                       win32_error_text(GetLastError())));
  }
  if (GetProcAddress(module, std::string(kEntryPointName).c_str()) == nullptr) {
    const DWORD error = GetLastError();
    FreeLibrary(module);
    return std::unexpected(fmt::format("GetProcAddress {}: {}", kEntryPointName, win32_error_text(error)));
  }
  HMODULE pinned = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(module), &pinned)) {
    // Unpinned, the reference taken above is simply never given back.
    log_line("[webview2] GetModuleHandleExW: " + win32_error_text(GetLastError()));
  }
  return {};
}

std::expected<int, std::string> run_message_loop() {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return std::unexpected("GetMessageW: " + win32_error_text(GetLastError()));
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class Win32Runtime final : public Runtime {
 public:
  explicit Win32Runtime(RuntimeOptions options) : options_(std::move(options)) {}

  std::expected<int, std::string> run(AppBuilder builder, const Config& config) override {
    ComApartment com;
    if (FAILED(com.result())) return std::unexpected("CoInitializeEx: " + hresult_text(com.result()));

    auto started = start_facilities(builder, config);
    if (!started) return std::unexpected(started.error());
    if (started->handed_over) return 0;
    auto runtime = find_runtime();
    if (!runtime) {
      report_missing_runtime(config, runtime.error());
      return 1;
    }
    if (auto kept = keep_runtime_loaded(*runtime); !kept) {
      log_line("[webview2] " + kept.error());
      show_browser_failure(config.product_name, BrowserStep::kEnvironment, kept.error());
      return 1;
    }
    auto queue = MainQueue::create();
    if (!queue) return std::unexpected(queue.error());

    Win32Host host(config, builder.hooks(), std::move(started->host), std::move(*queue), options_.local_content);
    builder.register_states(host.states());
    if (const auto& handler = builder.hooks().shortcut_handler) {
      host.global_shortcut().set_handler(
          [&host, handler](const HotkeyId& id, KeyState state) { handler(host, id, state); });
    }
    if (started->instance) {
      // The hand-over arrives inside another process's SendMessage; the
      // window work waits for the loop so that process is let go at once.
      auto listened = started->instance->listen([&host](gtk::InstanceMessage m) {
        host.post_main([&host, m = std::move(m)]() mutable { host.second_instance(std::move(m.args), std::move(m.cwd)); });
      });
      if (!listened) return std::unexpected("single instance: " + listened.error());
    }
    if (auto r = host.start(*runtime); !r) return std::unexpected(r.error());
    auto code = run_message_loop();
    // Hand-overs stop before the host they would post to.
    started->instance.reset();
    host.shut_down();
    return code;
  }

 private:
  RuntimeOptions options_;
};

}  // namespace

void use_per_monitor_dpi() { use_per_monitor_dpi_awareness(); }

std::string missing_runtime_message(std::string_view product_name) {
  return fmt::format(
      "Для работы {0} нужна среда выполнения Microsoft Edge WebView2, а на этом компьютере её нет.\n\n"
      "Скачайте её бесплатно на странице https://developer.microsoft.com/microsoft-edge/webview2/ "
      "(вариант «Evergreen Bootstrapper»), установите и снова запустите {0}.",
      product_name);
}

std::string browser_failure_message(std::string_view product_name, BrowserStep step, std::string_view detail) {
  // What failed, the error as the system gave it, and the two causes a user
  // can mend: a damaged runtime and a data folder that cannot be written.
  const std::string_view what = step == BrowserStep::kEnvironment
                                    ? "не удалось запустить среду выполнения Microsoft Edge WebView2"
                                    : "не удалось создать окно браузера Microsoft Edge WebView2";
  return fmt::format(
      "{0} не может открыть свою страницу: {1}.\n\nОшибка: {2}\n\n"
      "Переустановите среду выполнения со страницы https://developer.microsoft.com/microsoft-edge/webview2/ "
      "(вариант «Evergreen Bootstrapper»), проверьте, что в папку %LOCALAPPDATA% можно записывать, "
      "и снова запустите {0}.",
      product_name, what, detail);
}

void show_browser_failure(std::string_view product_name, BrowserStep step, std::string_view detail) {
  MessageBoxW(nullptr, widen(browser_failure_message(product_name, step, detail)).c_str(),
              widen(product_name).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options) {
  return std::make_unique<Win32Runtime>(std::move(options));
}

}  // namespace hx::win32
