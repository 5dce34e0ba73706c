#pragma once

// The shell's one notification-area icon and what hangs on it: the tray
// menu and the balloons that carry notifications. The tray and the
// notification facilities share it; it lives on the main thread, where its
// window's messages and every handler run.

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scoped.h"
#include "host/facilities.h"
#include "platform/win32/tray_add_retry.h"

namespace hx::win32 {

class TrayIcon {
 public:
  // The window class of the icon's hidden window, and the message the
  // notification area sends it about the icon (version 4 layout: the event
  // in the low word of lParam).
  static constexpr wchar_t kWindowClass[] = L"hx-tray-icon";
  static constexpr UINT kCallbackMessage = WM_APP + 1;

  // Shell_NotifyIconW's shape: tests put a notification area in front that
  // refuses the first adds, as one still starting at logon does.
  using NotifyCall = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

  explicit TrayIcon(NotifyCall notify = Shell_NotifyIconW, TrayAddTiming timing = {})
      : notify_(notify), retry_(timing) {}
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon with its tip and menu. An icon the system refuses now (no
  // task bar yet) is tried again every interval for the patience, and
  // whenever a task bar announces itself.
  Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu, TrayFacility::Handler handler);
  // In a notification area, or still expected in one (so a close hides the
  // window rather than quitting while the task bar starts).
  bool shown() const;
  // Whether the icon is really there (balloons need it).
  bool added() const { return added_; }

  // Shows the request as the icon's balloon; it replaces the one shown
  // before, so a click on a balloon belongs to the last request.
  Status show_balloon(const NotificationRequest& request);
  void set_action_handler(NotificationFacility::ActionHandler handler);

  // The window procedure's body (called through the class's guarded
  // procedure).
  static LRESULT dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool add();
  void try_add();
  void open_menu(POINT at);
  NOTIFYICONDATAW base_data() const;

  using ScopedWindow = ScopedPtr<HWND__, DestroyWindow>;
  using ScopedMenu = ScopedPtr<HMENU__, DestroyMenu>;

  std::wstring tooltip_;
  std::vector<TrayMenuItem> items_;
  TrayFacility::Handler handler_;
  NotificationFacility::ActionHandler action_handler_;
  std::optional<NotificationRequest> last_balloon_;
  NotifyCall notify_;
  TrayAddRetry retry_;
  UINT taskbar_created_ = 0;
  bool added_ = false;
  ScopedMenu menu_;
  ScopedWindow window_;  // last: destroyed first, while the rest is whole
};

}  // namespace hx::win32
