#pragma once

// The Win32 host's facilities that have their own files.

#include <windows.h>

#include <memory>

#include "host/facilities.h"

namespace hx::win32 {

// ShellExecuteW with "open", called in a single-threaded apartment.
std::unique_ptr<OpenerFacility> make_opener();

// The same over another function of ShellExecuteW's shape (tests watch the
// apartment it is called in and the results it gives).
using ShellExecuteCall = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
std::unique_ptr<OpenerFacility> make_opener(ShellExecuteCall call);

class TrayIcon;

// The tray icon with its menu, over the shared notification-area icon.
std::unique_ptr<TrayFacility> make_tray(std::shared_ptr<TrayIcon> icon);

// Notifications as balloons of the same icon (Windows 10 and 11 show them
// as toasts); a click on one is its "tap".
std::unique_ptr<NotificationFacility> make_notifications(std::shared_ptr<TrayIcon> icon);

// RegisterHotKey on a window of the calling (main) thread; the release of a
// held hotkey's main key is polled. Without that window, a facility whose
// registrations fail with the reason.
std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts();

}  // namespace hx::win32
