// The StatusNotifierItem tray against a watcher on a real session bus: the
// icon registers itself, hosts read what a panel shows, and a host's left
// click and menu choice reach the shell's handler.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tray.h"
#include "main_loop.h"

namespace hx::gtk::test {
namespace {

// GDBus checks incoming calls against this description before it passes them on. That is why
// on_call can unpack one string and on_property can answer without looking at the member's name.
constexpr const char* kWatcherXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 </interface>
</node>)xml";

// A connection of its own to the session bus, as another process has.
GDBusConnection* new_bus_connection() {
  // g_bus_get_sync would return the connection shared by the whole process, so the address is
  // looked up and opened directly.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  // The message bus flag makes GDBus introduce itself to the bus and receive a unique name, which
  // replies are addressed to.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

// A panel's watcher on a thread and connection of its own, so the shell's
// blocking presence check has someone to answer it.
class Watcher {
 public:
  // Waits until run() has registered the object and asked for the name, so a test can look for the
  // watcher as soon as it is constructed. The promise lives on this stack frame and is passed by
  // reference, so the wait must stay.
  explicit Watcher(bool host_registered) : host_registered_(host_registered) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.wait();
  }
  ~Watcher() {
    g_main_loop_quit(loop_);
    // The thread uses the loop, the mutex and the list through this object, so it has to end
    // before the members are destroyed.
    thread_.join();
  }

  // Returns a copy made under the lock, because on_call appends from the watcher's thread while
  // the test polls from its own.
  std::vector<std::string> registered() {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  void run(std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when an object is
    // registered. Pushed later, this context would not get them, and they would go to the default
    // context that the test thread runs.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = new_bus_connection();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_property, nullptr, {}};
    // The object is registered before the name is requested, so whoever finds the name also finds
    // something answering at its path.
    const guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    auto reply = GVariantPtr::adopt(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    // From here on the constructor returns and the test runs alongside this thread.
    ready.set_value();
    g_main_loop_run(loop_);
    // Cleanup stays on this thread, after the loop has stopped dispatching calls that carry the
    // pointer to this watcher.
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    const char* service = nullptr;
    // The & borrows the string from params instead of copying it. The list stores std::string, so
    // its entry outlives the call.
    g_variant_get(params, "(&s)", &service);
    {
      std::lock_guard lock(self->mutex_);
      self->registered_.emplace_back(service);
    }
    // Null stands for an empty reply. Without an answer the caller would wait until its call timed
    // out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                               gpointer data) {
    return g_variant_new_boolean(static_cast<Watcher*>(data)->host_registered_);
  }

  bool host_registered_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> registered_;
};

// This is the process's shared connection, with a reference of its own for the caller. The tray is
// served on it, while the panel in the tests uses a separate one.
GObjectPtr<GDBusConnection> session_bus() {
  return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

// A call answered by objects served on this thread: the reply is awaited by
// running this thread's loop.
GVariantPtr call(GDBusConnection* bus, const std::string& dest, const char* path, const char* iface,
                 const char* method, GVariant* params) {
  // Shared with the completion callback by address, so it has to stay in place until the callback
  // has run.
  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
  } pending;
  g_dbus_connection_call(
      bus, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // A failed or timed-out call finishes with a null reply. done is set either way, so the
        // wait ends and callers test the reply.
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        p->done = true;
      },
      &pending);
  run_until([&] { return pending.done; });
  return GVariantPtr::adopt(pending.reply);
}

GVariantPtr property(GDBusConnection* bus, const std::string& dest, const char* path, const char* iface,
                     const char* name) {
  auto reply = call(bus, dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name));
  if (!reply) return {};
  GVariant* value = nullptr;
  // Get answers with a tuple holding one variant. Unpacking it with v yields the inner value and a
  // new reference, which the returned pointer takes over.
  g_variant_get(reply.get(), "(v)", &value);
  return GVariantPtr::adopt(value);
}

// Collects what the tray reports. The handler from contents_for() keeps a reference to it, so it
// must be declared before the tray and outlive it.
struct Seen {
  std::vector<std::pair<TrayEvent, std::string>> events;
};

TrayContents contents_for(Seen& seen) {
  IconImage icon;
  icon.width = 2;
  icon.height = 1;
  // Two RGBA pixels, one opaque and one half transparent. All eight bytes differ, so a swapped
  // channel or pixel shows in the comparison.
  icon.rgba = {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0x80};
  return TrayContents{"main-tray", "Halvex", icon,
                  {{"show", "Открыть Halvex"}, {"updates", "Проверить обновления"}, {"quit", "Выход"}},
                  [&seen](TrayEvent e, std::string_view id) { seen.events.emplace_back(e, std::string(id)); }};
}

TEST(SniTrayTest, PresenceNeedsAWatcherWithAHost) {
  auto bus = session_bus();
  // Three cases in turn: no watcher on the bus, a watcher that reports no host, and one that
  // reports a host. The first case needs a session bus on which nothing else owns the watcher's
  // name.
  EXPECT_FALSE(sni_watcher_present(bus.get()));
  {
    // The inner scope ends this watcher before the next one asks for the same name.
    Watcher without_host(false);
    EXPECT_FALSE(sni_watcher_present(bus.get()));
  }
  Watcher with_host(true);
  EXPECT_TRUE(sni_watcher_present(bus.get()));
}

TEST(SniTrayTest, RegistersAndAnswersTheHost) {
  Watcher watcher(true);
  auto bus = session_bus();
  Seen seen;
  const TrayContents tray_contents = contents_for(seen);
  auto tray = make_sni_tray(bus.get(), tray_contents);
  ASSERT_TRUE(tray.has_value()) << tray.error();
  // The registration arrives on the watcher's thread, which does not wake this loop. The periodic
  // wake-up in run_until has the condition checked again.
  ASSERT_TRUE(run_until([&] { return !watcher.registered().empty(); }));
  // The tray registers under a bus name, and that name is the destination of the calls below.
  const std::string service = watcher.registered().front();
  EXPECT_TRUE(service.starts_with("org.kde.StatusNotifierItem-")) << service;

  // What a panel reads, asked from a connection of its own.
  auto panel = GObjectPtr<GDBusConnection>::adopt(new_bus_connection());
  // The panel's calls are answered by the tray on this thread, so they go through call(), which
  // keeps the loop running. A synchronous call here would block the thread that has to answer it.
  ASSERT_TRUE(panel);
  const char* item = "org.kde.StatusNotifierItem";
  auto title = property(panel.get(), service, "/StatusNotifierItem", item, "Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Halvex");
  auto tooltip = property(panel.get(), service, "/StatusNotifierItem", item, "ToolTip");
  ASSERT_TRUE(tooltip);
  const char* tooltip_title = nullptr;
  // The tooltip is a tuple with its title at index 2. The string is borrowed from tooltip, which
  // has to stay alive for the comparison.
  g_variant_get_child(tooltip.get(), 2, "&s", &tooltip_title);
  EXPECT_STREQ(tooltip_title, "Halvex");

  // Pixels go out as ARGB, network byte order.
  auto pixmaps = property(panel.get(), service, "/StatusNotifierItem", item, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  auto first = GVariantPtr::adopt(g_variant_get_child_value(pixmaps.get(), 0));
  gint32 w = 0;
  gint32 h = 0;
  GVariant* bytes = nullptr;
  // @ay hands out the byte array as a variant with its own reference, which bytes_owner releases.
  // The data pointer below points into that array.
  g_variant_get(first.get(), "(ii@ay)", &w, &h, &bytes);
  auto bytes_owner = GVariantPtr::adopt(bytes);
  gsize n = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // Alpha moves from last to first in each pixel: 10 20 30 FF becomes FF 10 20 30, and A0 B0 C0 80
  // becomes 80 A0 B0 C0.
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + n),
            (std::vector<std::uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0xA0, 0xB0, 0xC0}));

  auto menu_path = property(panel.get(), service, "/StatusNotifierItem", item, "Menu");
  ASSERT_TRUE(menu_path);
  const std::string menu = g_variant_get_string(menu_path.get(), nullptr);

  // The menu in its order, with its labels.
  auto layout = call(panel.get(), service, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout);
  // The reply holds a revision and then the root item. An item is a tuple of id, properties and
  // children, so index 1 here is the root and index 2 below is its list of entries.
  auto root = GVariantPtr::adopt(g_variant_get_child_value(layout.get(), 1));
  auto children = GVariantPtr::adopt(g_variant_get_child_value(root.get(), 2));
  std::vector<std::pair<int, std::string>> labels;
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    // Each child is wrapped in a variant, which has to be opened before its fields can be read.
    auto boxed = GVariantPtr::adopt(g_variant_get_child_value(children.get(), i));
    auto child = GVariantPtr::adopt(g_variant_get_variant(boxed.get()));
    gint32 id = 0;
    g_variant_get_child(child.get(), 0, "i", &id);
    auto props = GVariantPtr::adopt(g_variant_get_child_value(child.get(), 1));
    const char* label = nullptr;
    // A missing label leaves the pointer null and is stored as an empty string, so it fails the
    // comparison below instead of crashing the test.
    g_variant_lookup(props.get(), "label", "&s", &label);
    labels.emplace_back(id, label ? label : "");
  }
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].second, "Открыть Halvex");
  EXPECT_EQ(labels[1].second, "Проверить обновления");
  EXPECT_EQ(labels[2].second, "Выход");

  // A host's left click, then the last menu item chosen.
  ASSERT_TRUE(call(panel.get(), service, "/StatusNotifierItem", item, "Activate", g_variant_new("(ii)", 5, 5)));
  // The click uses the numeric id read from the layout, since the tray chooses these numbers
  // itself.
  ASSERT_TRUE(call(panel.get(), service, menu.c_str(), "com.canonical.dbusmenu", "Event",
                   g_variant_new("(isvu)", labels[2].first, "clicked", g_variant_new_int32(0), 0u)));
  // A reply to the host does not prove that the handler has run, so the loop goes on until both
  // events are in. The size check after it reports a timeout.
  run_until([&] { return seen.events.size() >= 2; });
  ASSERT_EQ(seen.events.size(), 2u);
  // A left click carries an empty id. The menu choice carries the text id from contents_for(), not
  // the number used on the bus.
  EXPECT_EQ(seen.events[0], (std::pair<TrayEvent, std::string>{TrayEvent::kLeftClick, ""}));
  EXPECT_EQ(seen.events[1], (std::pair<TrayEvent, std::string>{TrayEvent::kMenuItem, "quit"}));
}

}  // namespace
}  // namespace hx::gtk::test
