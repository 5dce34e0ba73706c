// The tray icon as a StatusNotifierItem: an object on a bus name of its
// own, registered with org.kde.StatusNotifierWatcher (again whenever the
// watcher comes back, such as after a panel restart), with the menu as a
// dbusmenu object. Activate is the left click; the host shows the menu on
// the right click from the dbusmenu; ContextMenu, which some hosts send
// instead, pops the same menu up locally.

#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string_view>

#include "core/guard.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tray.h"

namespace hx::gtk {

namespace {

// This one string is both the watcher's bus name and its interface name, in the registration call
// as well as in the property read of sni_watcher_present.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// The menu is exported at this path and the Menu property hands the same path to hosts, so the two
// uses must stay equal.
constexpr const char* kMenuPath = "/MenuBar";

// GDBus dispatches by this description. A property added here also needs a branch in on_property
// that returns exactly the declared type.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process. The result points into that node,
// so callers must not free it.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

// IconPixmap: ARGB32 pixels, network byte order.
GVariant* pixmaps(const std::optional<IconImage>& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // Exactly four bytes per pixel are required, so a 2x2 icon needs 16; that keeps the i + 3 reads
  // in range. Anything else leaves the list empty, which is still a valid a(iiay) value.
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() == static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    // Moves alpha to the front: the RGBA bytes 10 20 30 FF become FF 10 20 30. Writing single
    // bytes gives network order whatever the machine's endianness.
    for (std::size_t i = 0; i < argb.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    // The array is copied into the variant, so argb may go out of scope afterwards.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon->width, icon->height, bytes);
  }
  return g_variant_builder_end(&list);
}

// GDBus and the popup's items hold bare pointers into this object, so it must stay at one address
// while they are connected; make_sni_tray creates it on the heap.
class SniTray final : public TrayIcon {
 public:
  // Holds its own reference to the connection. The bus name carries the process id: process 4321
  // asks for org.kde.StatusNotifierItem-4321-1.
  SniTray(GDBusConnection* bus, const TrayContents& contents)
      : bus_(GObjectPtr<GDBusConnection>::retain(bus)), contents_(contents),
        bus_name_(fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid())) {}

  // An id of 0 means that step of start() was never reached or failed, so a half-started tray
  // undoes only what it set up. This runs before the members are destroyed, while bus_ is still
  // valid.
  ~SniTray() override {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (own_ != 0) g_bus_unown_name(own_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
  }

  // The item and its menu are exported before the name is requested and the watcher watched, so a
  // host that reacts to the registration finds both objects in place.
  Status start() {
    // There is no setter because the XML declares each property read-only.
    static const GDBusInterfaceVTable vtable = {&SniTray::on_call, &SniTray::on_property, nullptr, {}};
    GErrorOut error;
    registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, interface_info(), &vtable, this,
                                                      nullptr, error.out());
    if (registration_ == 0) return std::unexpected(std::string("StatusNotifierItem: ") + error.message());
    auto menu = DbusMenu::export_on(bus_.get(), kMenuPath, contents_);
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);
    // Acquiring the name is asynchronous: on_name_acquired runs later from the main loop, after
    // start() has returned.
    own_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                        &SniTray::on_name_acquired, nullptr, this, nullptr);
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::on_watcher_appeared, nullptr, this, nullptr);
    return {};
  }

 private:
  // Either callback may come first. If the watcher appears before the name is ours, that call
  // stops at the guard and the one from on_name_acquired sends the request.
  void register_with_watcher() {
    if (!name_acquired_ || !watcher_present_) return;
    // No completion callback is given, so the reply and any error are dropped.
    g_dbus_connection_call(bus_.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  }

  static void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
    run_guarded("the tray's bus name", [&] {
      auto* self = static_cast<SniTray*>(data);
      self->name_acquired_ = true;
      self->register_with_watcher();
    });
  }

  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    run_guarded("the tray watcher's arrival", [&] {
      auto* self = static_cast<SniTray*>(data);
      // Stays set when the watcher leaves; its next arrival runs this again and so repeats the
      // registration.
      self->watcher_present_ = true;
      self->register_with_watcher();
    });
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    run_guarded("a tray D-Bus call", [&] {
      auto* self = static_cast<SniTray*>(data);
      const std::string_view name(method);
      // Replies before acting, so the host's call does not wait for the handler. This also answers
      // SecondaryActivate and Scroll, which do nothing more.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (name == "Activate") {
        if (self->contents_.handler) self->contents_.handler(TrayEvent::kLeftClick, "");
      } else if (name == "ContextMenu") {
        // Built on first use and then reused. Its items keep the address of contents_, not a copy.
        if (!self->popup_) self->popup_ = build_tray_menu(self->contents_);
        gtk_menu_popup_at_pointer(GTK_MENU(self->popup_.get()), nullptr);
      }
    });
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                               GError** error, gpointer data) {
    return run_guarded("a tray D-Bus property read", [&]() -> GVariant* {
      auto* self = static_cast<SniTray*>(data);
      const std::string_view prop(name);
      const auto& contents = self->contents_;
      if (prop == "Category") return g_variant_new_string("ApplicationStatus");
      if (prop == "Id") return g_variant_new_string(contents.id.c_str());
      if (prop == "Title") return g_variant_new_string(contents.tooltip.c_str());
      if (prop == "Status") return g_variant_new_string("Active");
      if (prop == "WindowId") return g_variant_new_int32(0);
      if (prop == "IconName" || prop == "OverlayIconName" || prop == "AttentionIconName" ||
          prop == "AttentionMovieName") {
        return g_variant_new_string("");
      }
      if (prop == "IconPixmap") return pixmaps(contents.icon);
      if (prop == "OverlayIconPixmap" || prop == "AttentionIconPixmap") return pixmaps(std::nullopt);
      if (prop == "ToolTip") {
        // The tooltip goes in the third field, the title; icon name and body text stay empty.
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), contents.tooltip.c_str(), "");
      }
      if (prop == "ItemIsMenu") return g_variant_new_boolean(FALSE);
      if (prop == "Menu") return g_variant_new_object_path(kMenuPath);
      // GDBus expects the error to be set whenever a getter returns null.
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
      return nullptr;
    });
  }

  GObjectPtr<GDBusConnection> bus_;
  TrayContents contents_;
  std::string bus_name_;
  std::unique_ptr<DbusMenu> menu_;
  // Declared after contents_ so that it is destroyed first, since the menu items point at
  // contents_.
  OwnedWidget popup_;
  guint registration_ = 0;
  guint own_ = 0;
  guint watch_ = 0;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
};

}  // namespace

// Blocks the caller for up to two seconds per call, four in all. A failed first call counts as no
// watcher.
bool sni_watcher_present(GDBusConnection* bus) {
  auto owner = GVariantPtr::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  // Must be a gboolean, not a bool: g_variant_get writes a whole int through the pointer.
  gboolean has_owner = FALSE;
  if (owner) g_variant_get(owner.get(), "(b)", &has_owner);
  if (!has_owner) return false;
  // A watcher without any host would register the icon and show nothing.
  auto reply = GVariantPtr::adopt(g_dbus_connection_call_sync(
      bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  if (!reply) return true;  // a watcher that does not say: trust it
  GVariant* inner = nullptr;
  // Unpacking "v" yields a new reference, which the adopt below takes over.
  g_variant_get(reply.get(), "(v)", &inner);
  auto value = GVariantPtr::adopt(inner);
  // Only an explicit false rejects the watcher; an answer of another type counts as yes, like a
  // missing reply.
  return !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get());
}

// Success means the objects are exported, not that the icon is visible, as registration follows
// from the main loop. On failure the tray is destroyed on return and its destructor undoes the
// partial start.
std::expected<std::unique_ptr<TrayIcon>, std::string> make_sni_tray(GDBusConnection* bus,
                                                                     const TrayContents& contents) {
  auto tray = std::make_unique<SniTray>(bus, contents);
  if (auto r = tray->start(); !r) return std::unexpected(r.error());
  return tray;
}

}  // namespace hx::gtk
