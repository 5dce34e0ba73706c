#pragma once

// The Win32 host's facilities that have their own files.

#include <memory>

#include "host/facilities.h"

namespace hx::win32 {

// ShellExecuteW with "open".
std::unique_ptr<OpenerFacility> make_opener();

// Facilities this host does not carry yet: each operation fails with a
// text that says so, and the tray reports that no icon is shown (so
// closing the window quits, as on a desktop without a notification area).
std::unique_ptr<NotificationFacility> make_pending_notifications();
std::unique_ptr<GlobalShortcutFacility> make_pending_global_shortcuts();
std::unique_ptr<TrayFacility> make_pending_tray();

}  // namespace hx::win32
