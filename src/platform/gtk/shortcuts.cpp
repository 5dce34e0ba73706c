/*
 * Tries X11 for global hotkeys and, if that gives null, returns the unavailable facility with the
 * error as its reason.
 */
#include "platform/gtk/facilities_gtk.h"
#include "host/unavailable_shortcuts.h"
#include "platform/gtk/x11_shortcuts.h"

namespace hx::gtk {

std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts() {
  std::string error;
  if (auto x11 = make_x11_shortcuts(&error)) return x11;
  return make_unavailable_shortcuts(error.empty() ? "no X11 display" : error);
}

}  // namespace hx::gtk
