#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "host/facilities.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

// The global shortcuts of a Wayland session: the desktop's GlobalShortcuts
// portal on `bus` (null: none), and where the portal is missing or does not
// bind a combination, the X11 key grab through XWayland, which hears the
// keys only while an X window has the focus; a registration that neither
// can make fails with both reasons. Main thread only.
std::unique_ptr<GlobalShortcutFacility> make_wayland_shortcuts(GObjectPtr<GDBusConnection> bus,
                                                               std::string app_name);

}  // namespace hx::gtk
