#include "platform/win32/page_events.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "core/log.h"
#include "core/win_text.h"
#include "platform/win32/com_object.h"

namespace hx::win32 {

namespace {

// An out-string of the runtime as UTF-8, freed here; nothing on failure.
std::expected<std::string, std::string> take_string(HRESULT hr, LPWSTR raw) {
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));
  if (raw == nullptr) return std::unexpected(hresult_text(S_OK));
  return narrow(raw);
}

Status check(HRESULT hr, std::string_view what) {
  if (FAILED(hr)) return std::unexpected(fmt::format("{}: {}", what, hresult_text(hr)));
  return {};
}

}  // namespace

void apply_view_settings(ICoreWebView2* view, bool release_build) {
  if (!release_build) return;
  ComPtr<ICoreWebView2Settings> settings;
  const HRESULT got = view->get_Settings(settings.out());
  if (FAILED(got) || !settings) {
    log_line(fmt::format("[webview2] get_Settings: {}", hresult_text(got)));
    return;
  }
  // The context menu's "Inspect" would open the developer tools, where any
  // user could call the shell's commands by hand from the page's console.
  if (const HRESULT hr = settings->put_AreDevToolsEnabled(FALSE); FAILED(hr)) {
    log_line(fmt::format("[webview2] put_AreDevToolsEnabled: {}", hresult_text(hr)));
  }
  // F5, Ctrl+R, F12 and Ctrl+Shift+I would reload the page in the middle of
  // a call or open the developer tools; editing keys stay. Runtimes before
  // the third settings interface keep them.
  ComPtr<ICoreWebView2Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings3), reinterpret_cast<void**>(settings3.out()))) &&
      settings3) {
    if (const HRESULT hr = settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE); FAILED(hr)) {
      log_line(fmt::format("[webview2] put_AreBrowserAcceleratorKeysEnabled: {}", hresult_text(hr)));
    }
  }
}

ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return ProcessFailure::kBrowserExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return ProcessFailure::kRendererExited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return ProcessFailure::kRendererUnresponsive;
    default: return ProcessFailure::kOther;
  }
}

MediaKind media_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return MediaKind::kMicrophone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return MediaKind::kCamera;
    default: return MediaKind::kOther;
  }
}

Status connect_page_events(ICoreWebView2* view, Host& host, const AppHooks& hooks,
                           std::function<void()> navigation_started, std::function<void()> browser_exited) {
  EventRegistrationToken token{};

  // The runtime raises NavigationStarting again for every redirect hop, so
  // each address the window would reach passes the hook before anything
  // is requested from it. An address that cannot be read is refused.
  auto navigation = make_callback<ICoreWebView2NavigationStartingEventHandler>(
      [&host, &hooks, started = std::move(navigation_started)](ICoreWebView2*,
                                                                ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR raw = nullptr;
        const HRESULT hr = args->get_Uri(&raw);
        auto uri = take_string(hr, raw);
        const bool keep = uri && (!hooks.navigation || hooks.navigation(host, *uri));
        if (!keep) return args->put_Cancel(TRUE);
        if (started) started();
        return S_OK;
      });
  if (auto r = check(view->add_NavigationStarting(navigation.get(), &token), "add_NavigationStarting"); !r) return r;

  // Handled with no new window given: the runtime opens none. Only a window
  // the user asked for (a click, a key) is handed to the browser: a script
  // of the page or of one of its frames must not open sites on its own.
  auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
      [&host, &hooks](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        const HRESULT handled = args->put_Handled(TRUE);
        LPWSTR raw = nullptr;
        const HRESULT hr = args->get_Uri(&raw);
        auto uri = take_string(hr, raw);
        BOOL by_user = FALSE;
        if (FAILED(args->get_IsUserInitiated(&by_user))) by_user = FALSE;
        if (!by_user) {
          log_line(fmt::format("[webview2] окно, открытое страницей без действия пользователя, не открыто: {}",
                               uri ? *uri : uri.error()));
          return handled;
        }
        if (uri && hooks.new_window) hooks.new_window(host, *uri);
        return handled;
      });
  if (auto r = check(view->add_NewWindowRequested(new_window.get(), &token), "add_NewWindowRequested"); !r) {
    return r;
  }

  // The decision rests on the page the window shows (the view's source),
  // not on the frame that asked; anything but an allow leaves the runtime's
  // default in place. The runtime keeps an answer in the profile unless told
  // not to, and a kept one answers later requests of the origin without the
  // event: every request must reach the handler and the log, so none is kept
  // (runtimes before the third arguments interface cannot be told).
  auto permission = make_callback<ICoreWebView2PermissionRequestedEventHandler>(
      [&host, &hooks](ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
        if (SUCCEEDED(args->QueryInterface(__uuidof(ICoreWebView2PermissionRequestedEventArgs3),
                                           reinterpret_cast<void**>(args3.out()))) &&
            args3) {
          args3->put_SavesInProfile(FALSE);
        }
        if (!hooks.permission) return S_OK;
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        if (FAILED(args->get_PermissionKind(&kind))) kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        LPWSTR raw = nullptr;
        const HRESULT hr = sender != nullptr ? sender->get_Source(&raw) : E_POINTER;
        const auto page = take_string(hr, raw);
        if (hooks.permission(host, media_kind(kind), page) == PermissionDecision::kAllow) {
          return args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        }
        return S_OK;
      });
  if (auto r = check(view->add_PermissionRequested(permission.get(), &token), "add_PermissionRequested"); !r) {
    return r;
  }

  // A page whose renderer died is loaded again, one that hangs only after a
  // long hang (process_failures.h); when the browser process itself is gone
  // the view is dead, and the host builds a new one.
  auto failed = make_callback<ICoreWebView2ProcessFailedEventHandler>(
      [rebuild = std::move(browser_exited), failures = ProcessFailures{}](
          ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) mutable -> HRESULT {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        if (FAILED(args->get_ProcessFailedKind(&kind))) kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        const int number = static_cast<int>(kind);
        switch (failures.on_failure(process_failure(kind), ProcessFailures::Clock::now())) {
          case FailureAction::kRebuild:
            log_line(fmt::format("[webview2] процесс браузера завершился (вид {}), среда и окно браузера создаются заново",
                                 number));
            if (rebuild) rebuild();
            return S_OK;
          case FailureAction::kLog:
            log_line(fmt::format("[webview2] процесс браузера завершился (вид {})", number));
            return S_OK;
          case FailureAction::kLogHang:
            log_line(fmt::format("[webview2] страница не отвечает (вид {}), ждём", number));
            return S_OK;
          case FailureAction::kWaitHang:
            return S_OK;
          case FailureAction::kKeepErrorPage:
            // The runtime has navigated the new renderer to its error page,
            // which has a reload button of its own.
            log_line(fmt::format("[webview2] процесс страницы завершился (вид {}) {}-й раз за минуту, страница "
                                 "больше не загружается заново сама",
                                 number, failures.renderer_ends()));
            return S_OK;
          case FailureAction::kReload:
            break;
        }
        const HRESULT hr = sender != nullptr ? sender->Reload() : E_POINTER;
        const std::string started = SUCCEEDED(hr) ? "начата" : hresult_text(hr);
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
          const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(failures.hang_length()).count();
          log_line(fmt::format("[webview2] страница не отвечает {} с (вид {}), перезагрузка: {}", seconds, number, started));
        } else {
          log_line(fmt::format("[webview2] процесс страницы завершился (вид {}), перезагрузка: {}", number, started));
        }
        return S_OK;
      });
  return check(view->add_ProcessFailed(failed.get(), &token), "add_ProcessFailed");
}

}  // namespace hx::win32
