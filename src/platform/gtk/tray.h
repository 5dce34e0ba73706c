#pragma once

// Tray icon back ends. The facility picks one when the shell creates its
// icon: a StatusNotifierItem when a watcher with a host runs on the session
// bus, else an XEmbed icon when a system tray manager owns its selection.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/facilities.h"
#include "platform/gtk/gobject_ptr.h"
#include "core/config.h"

typedef struct _GtkWidget GtkWidget;

namespace hx::gtk {

struct TrayContents {
  std::string id;       // "main-tray"
  std::string tooltip;  // also the item's title
  std::optional<IconImage> icon;
  std::vector<TrayMenuItem> menu;
  TrayFacility::Handler handler;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// Whether a StatusNotifierWatcher with at least one host runs on `bus`
// (any thread).
bool sni_watcher_present(GDBusConnection* bus);

std::expected<std::unique_ptr<TrayIcon>, std::string> make_sni_tray(GDBusConnection* bus,
                                                                     const TrayContents& contents);

// The X display GDK shows the window on; empty on any other backend.
std::string x11_display_name();
// Whether an XEmbed system tray manager owns the default screen's selection
// of that display. Any thread: it opens a connection of its own.
bool xembed_manager_present(const std::string& display_name);

std::unique_ptr<TrayIcon> make_xembed_tray(const TrayContents& contents);

// The menu as a GTK popup; each item reports its id to the handler.
OwnedWidget build_tray_menu(const TrayContents& contents);

// The com.canonical.dbusmenu object a StatusNotifierItem points hosts to.
class DbusMenu {
 public:
  static std::expected<std::unique_ptr<DbusMenu>, std::string> export_on(GDBusConnection* bus, const char* path,
                                                                         const TrayContents& contents);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

 private:
  DbusMenu(GDBusConnection* bus, const TrayContents& contents) : bus_(bus), contents_(contents) {}
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                               GError**, gpointer self);
  GVariant* item(int id) const;
  GVariant* layout(int parent) const;
  void clicked(int id) const;
  bool known(int id) const;
  // One method of the interface each; every one answers `invocation`.
  void get_layout(GVariant* params, GDBusMethodInvocation* invocation) const;
  void get_group_properties(GVariant* params, GDBusMethodInvocation* invocation) const;
  void get_property(GVariant* params, GDBusMethodInvocation* invocation) const;
  void event(GVariant* params, GDBusMethodInvocation* invocation) const;
  void event_group(GVariant* params, GDBusMethodInvocation* invocation) const;
  void about_to_show(GVariant* params, GDBusMethodInvocation* invocation) const;
  void about_to_show_group(GVariant* params, GDBusMethodInvocation* invocation) const;

  GDBusConnection* bus_;
  TrayContents contents_;
  guint registration_ = 0;
};

}  // namespace hx::gtk
