/*
 * Chooses the global-shortcut backend from GDK's default display, so GTK must be initialised
 * first; without Wayland or a working X11 backend, callers still get an object, never null.
 */
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include "platform/gtk/facilities_gtk.h"
#include "host/unavailable_shortcuts.h"
#include "platform/gtk/wayland_shortcuts.h"
#include "platform/gtk/x11_shortcuts.h"

namespace hx::gtk {

bool on_wayland() {
  // No display counts as not Wayland, leading to the X11 attempt.
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts() {
  if (on_wayland()) {
    // g_bus_get_sync returns a full reference, which adopt takes over, or null on failure.
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    const char* name = g_get_application_name();
    return make_wayland_shortcuts(std::move(bus), name != nullptr ? name : "");
  }
  std::string error;
  if (auto x11 = make_x11_shortcuts(&error)) return x11;
  // An empty error still yields a reason text.
  return make_unavailable_shortcuts(error.empty() ? "no X11 display" : error);
}

}  // namespace hx::gtk
