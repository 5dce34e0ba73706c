#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "host/facilities.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

// System-wide shortcuts through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts, version 1) on `bus`: each hotkey
// gets a portal session of its own with one shortcut, its combination as
// the preferred trigger, so that unregistering it closes its session and
// the desktop lets the keys go. Presses and releases are the portal's
// Activated and Deactivated signals of that session (the portal sends them
// to every client, so they are told apart by session). A registration
// answers once the desktop has (it may ask the user first); the plain
// register_hotkey cannot wait for that and always fails. Main thread only.
std::unique_ptr<GlobalShortcutFacility> make_portal_shortcuts(GObjectPtr<GDBusConnection> bus,
                                                              std::string app_name);

// Asks `bus` whether the desktop's portal offers GlobalShortcuts; `done`
// gets an empty text when it does, else the reason, on the main thread.
// `cancellable` ends the question without an answer.
void ask_for_shortcuts_portal(GDBusConnection* bus, GCancellable* cancellable,
                              std::move_only_function<void(std::string)> done);

}  // namespace hx::gtk
