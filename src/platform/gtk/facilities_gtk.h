#pragma once

// The facilities of the Linux host, each behind the shell's interface.

#include <memory>
#include <optional>
#include <string>

#include "host/facilities.h"
#include "core/config.h"

namespace hx::gtk {

// The desktop's default handler through GIO.
std::unique_ptr<OpenerFacility> make_opener();

// org.freedesktop.Notifications on the session bus; `desktop_entry` names
// the application for the notification server.
std::unique_ptr<NotificationFacility> make_notifications(std::string app_name, std::string desktop_entry);

// A StatusNotifierItem when a watcher runs, else an XEmbed icon when a tray
// manager runs, else no icon at all (said once in the main log).
std::unique_ptr<TrayFacility> make_tray(std::optional<IconImage> icon, std::string id);

// Whether GDK shows the window on a Wayland display (else on X11). After
// gtk_init.
bool on_wayland();

// On Wayland the desktop's GlobalShortcuts portal (with the X11 grab as a
// fallback); on X11 the X11 global hotkeys; without either a facility whose
// registrations fail with the reason.
std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts();

}  // namespace hx::gtk
