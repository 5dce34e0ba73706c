// The tray menu as com.canonical.dbusmenu: a root (id 0) whose children are
// the menu items, ids 1..n in menu order. The layout never changes, so the
// revision stays 1 and no update signal is ever sent.

#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "core/guard.h"
#include "platform/gtk/tray.h"

namespace hx::gtk {

namespace {

// GDBus checks incoming arguments against these signatures before on_call runs, which is why the
// handlers unpack their parameters without testing types. A new method needs an entry both here
// and in the on_call table.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

constexpr guint32 kRevision = 1;

GDBusInterfaceInfo* interface_info() {
  // Parsed on first use and kept until the process ends; callers borrow the interface pointer and
  // must not free it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  return node->interfaces[0];
}

}  // namespace

std::expected<std::unique_ptr<DbusMenu>, std::string> DbusMenu::export_on(GDBusConnection* bus, const char* path,
                                                                          const TrayContents& contents) {
  // The object's address is registered as the callbacks' data, so it needs a fixed place on the
  // heap. The constructor copies the contents but keeps the bus as a bare pointer, so the
  // connection has to outlive the menu.
  std::unique_ptr<DbusMenu> menu(new DbusMenu(bus, contents));
  // The null entry is the property setter, which is not needed because the XML declares the
  // properties read-only.
  static const GDBusInterfaceVTable vtable = {&DbusMenu::on_call, &DbusMenu::on_property, nullptr, {}};
  GErrorOut error;
  menu->registration_ =
      g_dbus_connection_register_object(bus, path, interface_info(), &vtable, menu.get(), nullptr, error.out());
  // Zero is GDBus's failure value. The destructor tests for it too, so a menu that was never
  // registered is dropped without an unregister call.
  if (menu->registration_ == 0) return std::unexpected(std::string("dbusmenu: ") + error.message());
  return menu;
}

DbusMenu::~DbusMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
}

// Builds the property dictionary of one entry. The id must have passed known() or come from the
// menu loop, as it is used as an index unchecked: id 1 reads menu[0]. The result is a floating
// reference that the caller has to consume.
GVariant* DbusMenu::item(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    // This property tells the host that the root has children to show.
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const auto& entry = contents_.menu[static_cast<std::size_t>(id - 1)];
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry.text.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Builds the (id, properties, children) node for `parent`. With two items, parent 0 gives node 0
// holding nodes 1 and 2, both with empty child lists; parent 2 gives node 2 without children,
// since items are leaves.
GVariant* DbusMenu::layout(int parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0) {
    for (std::size_t i = 0; i < contents_.menu.size(); ++i) {
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
      const int id = static_cast<int>(i) + 1;
      // "@a{sv}" takes the finished dictionary and its floating reference, while "av" takes a
      // builder and ends it. That is why `none` is set up anew for each item.
      g_variant_builder_add(&children, "v", g_variant_new("(i@a{sv}av)", id, item(id), &none));
    }
  }
  return g_variant_new("(i@a{sv}av)", parent, item(parent), &children);
}

void DbusMenu::clicked(int id) const {
  // Unlike known(), this refuses the root, which has no menu entry behind it. The handler receives
  // the entry's own id, not its number on the bus.
  if (id < 1 || static_cast<std::size_t>(id) > contents_.menu.size() || !contents_.handler) return;
  contents_.handler(TrayEvent::kMenuItem, contents_.menu[static_cast<std::size_t>(id - 1)].id);
}

// The root counts as known: with three items, 0 to 3 pass, while -1 and 4 do not.
bool DbusMenu::known(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= contents_.menu.size(); }

void DbusMenu::get_layout(GVariant* params, GDBusMethodInvocation* invocation) const {
  gint32 parent = 0;
  g_variant_get_child(params, 0, "i", &parent);
  // An unknown parent is answered with the root's layout instead of an error. The requested depth
  // and property names are not read, so the full node goes out.
  if (!known(parent)) parent = 0;
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", kRevision, layout(parent)));
}

void DbusMenu::get_group_properties(GVariant* params, GDBusMethodInvocation* invocation) const {
  GVariantPtr ids = GVariantPtr::adopt(g_variant_get_child_value(params, 0));
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  const gsize n = g_variant_n_children(ids.get());
  for (gsize i = 0; i < n; ++i) {
    gint32 id = 0;
    g_variant_get_child(ids.get(), i, "i", &id);
    // Unknown ids are left out without an error: with two items, a request for 1 and 9 returns an
    // entry for 1. The property name filter is not applied.
    if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, item(id));
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
}

void DbusMenu::get_property(GVariant* params, GDBusMethodInvocation* invocation) const {
  gint32 id = 0;
  const char* prop = nullptr;
  g_variant_get(params, "(i&s)", &id, &prop);
  // item() returns a floating reference, so it is sunk to own it, whereas the lookup below returns
  // a full reference to adopt. An unknown id and an unknown property both end as a null value and
  // share one error reply.
  GVariantPtr props = GVariantPtr::sink(known(id) ? item(id) : nullptr);
  GVariantPtr value = GVariantPtr::adopt(props ? g_variant_lookup_value(props.get(), prop, nullptr) : nullptr);
  if (!value) {
    g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
    return;
  }
  // The tuple takes a reference of its own, so `value` can release its one on return.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

void DbusMenu::event(GVariant* params, GDBusMethodInvocation* invocation) const {
  gint32 id = 0;
  const char* event = nullptr;
  g_variant_get_child(params, 0, "i", &id);
  g_variant_get_child(params, 1, "&s", &event);
  // Answer first: the action may end the main loop.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Other event kinds are acknowledged and otherwise ignored; an id out of range is dropped inside
  // clicked().
  if (std::string_view(event) == "clicked") clicked(id);
}

void DbusMenu::event_group(GVariant* params, GDBusMethodInvocation* invocation) const {
  GVariantPtr events = GVariantPtr::adopt(g_variant_get_child_value(params, 0));
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  std::vector<int> chosen;
  const gsize n = g_variant_n_children(events.get());
  for (gsize i = 0; i < n; ++i) {
    gint32 id = 0;
    const char* event = nullptr;
    // The two nulls skip the event's data and timestamp, which are not used.
    g_variant_get_child(events.get(), i, "(i&svu)", &id, &event, nullptr, nullptr);
    // With two items, clicks on 1 and 9 report 9 as an error and keep 1 for later. A click on the
    // root passes this test, but clicked() ignores it.
    if (!known(id)) g_variant_builder_add(&errors, "i", id);
    else if (std::string_view(event) == "clicked") chosen.push_back(id);
  }
  // Answer first, as for a single event.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  for (int id : chosen) clicked(id);
}

void DbusMenu::about_to_show(GVariant*, GDBusMethodInvocation* invocation) const {
  // The menu is fixed at export, so a host never has to fetch it again before showing it.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant*, GDBusMethodInvocation* invocation) const {
  GVariantBuilder none;
  GVariantBuilder errors;
  g_variant_builder_init(&none, G_VARIANT_TYPE("ai"));
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &none, &errors));
}

// Finds the handler by name in a table of member pointers. Each handler must answer its invocation
// exactly once, because answering gives up the reference GDBus handed over.
void DbusMenu::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                       GDBusMethodInvocation* invocation, gpointer data) {
  run_guarded("a tray menu D-Bus call", [&] {
    using Method = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*) const;
    static constexpr std::pair<std::string_view, Method> kMethods[] = {
        {"GetLayout", &DbusMenu::get_layout},
        {"GetGroupProperties", &DbusMenu::get_group_properties},
        {"GetProperty", &DbusMenu::get_property},
        {"Event", &DbusMenu::event},
        {"EventGroup", &DbusMenu::event_group},
        {"AboutToShow", &DbusMenu::about_to_show},
        {"AboutToShowGroup", &DbusMenu::about_to_show_group},
    };
    const auto* self = static_cast<const DbusMenu*>(data);
    for (const auto& [name, handler] : kMethods) {
      // `name` is a string_view, so this compares the text and not the pointers.
      if (name == method) return (self->*handler)(params, invocation);
    }
    // GDBus itself rejects methods absent from the XML, so this catches one that is declared there
    // but has no table entry.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  });
}

GVariant* DbusMenu::on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError** error, gpointer) {
  // The lambda states its return type because GVariant* and nullptr would otherwise deduce
  // differently. A null result must come with `error` set, since GDBus turns that error into the
  // reply.
  return run_guarded("a tray menu D-Bus property read", [&]() -> GVariant* {
    const std::string_view prop(name);
    if (prop == "Version") return g_variant_new_uint32(3);
    if (prop == "TextDirection") return g_variant_new_string("ltr");
    if (prop == "Status") return g_variant_new_string("normal");
    if (prop == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  });
}

}  // namespace hx::gtk
