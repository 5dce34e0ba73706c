#include "platform/win32/tray_icon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>

#include "core/crash.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "core/win_text.h"
#include "platform/win32/balloon_text.h"
#include "platform/win32/main_window.h"

namespace hx::win32 {

namespace {

constexpr UINT kIconId = 1;
constexpr UINT_PTR kRetryTimer = 1;
// Wine without a system tray on the X display shows icons in a small window
// of its own rather than in any notification area.
constexpr wchar_t kWineStandaloneTray[] = L"__winex11_standalone_tray";

template <std::size_t N>
void copy_into(wchar_t (&field)[N], std::string_view utf8) {
  const std::wstring wide = widen(fit_utf16(utf8, N - 1));
  std::wmemcpy(field, wide.c_str(), wide.size() + 1);
}

Status register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return run_guarded("the tray icon's messages", [&] { return TrayIcon::dispatch(w, m, wp, lp); });
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = TrayIcon::kWindowClass;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
  }
  return {};
}

}  // namespace

TrayIcon::~TrayIcon() {
  if (added_) {
    NOTIFYICONDATAW data = base_data();
    notify_(NIM_DELETE, &data);
  }
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

Status TrayIcon::create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu,
                        TrayFacility::Handler handler) {
  HX_CHECK(is_main_thread());
  if (window_) return std::unexpected("the tray icon exists already");
  if (auto r = register_class(); !r) return r;
  tooltip_ = widen(tooltip);
  items_ = menu;
  handler_ = std::move(handler);
  menu_ = ScopedMenu(CreatePopupMenu());
  if (!menu_) return std::unexpected("CreatePopupMenu: " + win32_error_text(GetLastError()));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!AppendMenuW(menu_.get(), MF_STRING, i + 1, widen(items_[i].text).c_str())) {
      return std::unexpected("AppendMenuW: " + win32_error_text(GetLastError()));
    }
  }
  // A hidden top-level window rather than a message-only one: only
  // top-level windows hear the task bar's TaskbarCreated broadcast.
  window_ = ScopedWindow(CreateWindowExW(0, kWindowClass, tooltip_.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), this));
  if (!window_) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  try_add();
  return {};
}

void TrayIcon::try_add() {
  const bool now_added = add();
  switch (retry_.after_attempt(now_added, TrayAddRetry::Clock::now())) {
    case TrayAddStep::kTryAgain:
      SetTimer(window_.get(), kRetryTimer, static_cast<UINT>(retry_.timing().interval.count()), nullptr);
      return;
    case TrayAddStep::kAdded:
      KillTimer(window_.get(), kRetryTimer);
      if (shown()) return;
      break;
    case TrayAddStep::kNoTray:
      KillTimer(window_.get(), kRetryTimer);
      break;
  }
  // Desktops without a notification area exist; the shell keeps running,
  // reachable through a second launch, and closing its window quits.
  log_line("[tray] нет области уведомлений: значок не показан");
}

bool TrayIcon::shown() const {
  return (added_ && FindWindowW(kWineStandaloneTray, nullptr) == nullptr) || retry_.waiting();
}

NOTIFYICONDATAW TrayIcon::base_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.get();
  data.uID = kIconId;
  return data;
}

bool TrayIcon::add() {
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = load_app_icon(SM_CXSMICON, SM_CYSMICON);
  if (data.hIcon != nullptr) data.uFlags |= NIF_ICON;
  copy_into(data.szTip, narrow(tooltip_));
  // After a task bar restart the old icon is gone; an icon still there
  // (a repeated broadcast) is replaced.
  notify_(NIM_DELETE, &data);
  added_ = notify_(NIM_ADD, &data) != FALSE;
  if (!added_) return false;
  data.uVersion = NOTIFYICON_VERSION_4;
  notify_(NIM_SETVERSION, &data);
  return true;
}

Status TrayIcon::show_balloon(const NotificationRequest& request) {
  HX_CHECK(is_main_thread());
  if (!added_) return std::unexpected("Shell_NotifyIconW: the notification-area icon is not there");
  NOTIFYICONDATAW data = base_data();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_into(data.szInfoTitle, request.title);
  copy_into(data.szInfo, request.body);
  if (!notify_(NIM_MODIFY, &data)) return std::unexpected("Shell_NotifyIconW refused the balloon");
  last_balloon_ = request;
  return {};
}

void TrayIcon::set_action_handler(NotificationFacility::ActionHandler handler) {
  HX_CHECK(is_main_thread());
  action_handler_ = std::move(handler);
}

void TrayIcon::open_menu(POINT at) {
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the empty message after it lets the next click reach the
  // menu's owner at once.
  SetForegroundWindow(window_.get());
  const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                     (GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
  const auto chosen =
      static_cast<std::size_t>(TrackPopupMenuEx(menu_.get(), flags, at.x, at.y, window_.get(), nullptr));
  PostMessageW(window_.get(), WM_NULL, 0, 0);
  if (chosen == 0 || chosen > items_.size() || !handler_) return;
  const std::string id = items_[chosen - 1].id;  // the handler may end the loop
  handler_(TrayEvent::kMenuItem, id);
}

LRESULT TrayIcon::dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(window, message, wparam, lparam);
}

LRESULT TrayIcon::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    retry_.restart();
    try_add();
    return 0;
  }
  if (message == WM_TIMER && wparam == kRetryTimer) {
    try_add();
    return 0;
  }
  if (message != kCallbackMessage) return DefWindowProcW(window, message, wparam, lparam);
  // Version 4: the event in the low word, the icon's id in the high one.
  switch (LOWORD(lparam)) {
    case WM_LBUTTONUP:
    case NIN_KEYSELECT:
      if (handler_) handler_(TrayEvent::kLeftClick, "");
      break;
    case WM_CONTEXTMENU:
      // Version 4 gives the anchor in wParam: the pointer for a right click,
      // the icon's corner when the keyboard opened it (Shift+F10, the menu
      // key), where the pointer may be anywhere.
      open_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
      break;
    case NIN_BALLOONUSERCLICK:
      // Only one balloon shows at a time, so the click is the last one's; a
      // click nothing was shown for still counts, without an id.
      if (action_handler_) {
        const NotificationAction action = last_balloon_
                                              ? NotificationAction{"tap", last_balloon_->id, last_balloon_->extra}
                                              : NotificationAction{"tap", std::nullopt, Json::object()};
        const auto handler = action_handler_;  // a copy: it may replace itself
        handler(action);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace hx::win32
