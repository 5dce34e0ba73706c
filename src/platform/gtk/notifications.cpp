// Desktop notifications through org.freedesktop.Notifications. Calls are
// asynchronous, so a slow notification server never holds the main thread;
// the server's id for each notification is kept with the shell's tag until
// the notification closes, and a click on it ("default" action) hands the
// tag back.

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/guard.h"
#include "core/crash.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

class DbusNotifications final : public NotificationFacility {
 public:
  DbusNotifications(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

  ~DbusNotifications() override {
    *alive_ = false;
    if (bus_) {
      if (action_sub_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), action_sub_);
      if (closed_sub_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_sub_);
    }
  }

  Status show(const NotificationRequest& request) override {
    HX_CHECK(is_main_thread());
    if (auto r = connect(); !r) return r;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Открыть");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    GVariant* params = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", request.title.c_str(),
                                     request.body.c_str(), &actions, &hints, -1);
    auto* pending = new Pending{alive_, this, request.tag};
    g_dbus_connection_call(bus_.get(), kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &DbusNotifications::on_notified, pending);
    return {};
  }

  void set_click_handler(ClickHandler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  struct Pending {
    std::shared_ptr<bool> alive;
    DbusNotifications* self;
    std::string tag;
  };

  Status connect() {
    if (bus_) return {};
    GErrorOut error;
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus_) return std::unexpected("no session bus: " + std::string(error.message()));
    action_sub_ = g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kName, "ActionInvoked", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifications::on_action,
                                                     this, nullptr);
    closed_sub_ = g_dbus_connection_signal_subscribe(bus_.get(), nullptr, kName, "NotificationClosed", kPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &DbusNotifications::on_closed, this, nullptr);
    return {};
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    run_guarded("a notification's D-Bus reply", [&] {
      std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
      GErrorOut error;
      auto reply = GVariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      if (!reply) {
        report_error(fmt::format("[notifications] Notify: {}", error.message()));
        return;
      }
      if (!*pending->alive) return;
      guint32 id = 0;
      g_variant_get(reply.get(), "(u)", &id);
      pending->self->tags_[id] = std::move(pending->tag);
    });
  }

  static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer data) {
    run_guarded("a notification action", [&] {
      auto* self = static_cast<DbusNotifications*>(data);
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &id, &action);
      auto it = self->tags_.find(id);
      if (it == self->tags_.end() || std::string_view(action) != "default" || !self->handler_) return;
      const std::string tag = it->second;
      self->handler_(tag);
    });
  }

  static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer data) {
    run_guarded("a notification's closing", [&] {
      auto* self = static_cast<DbusNotifications*>(data);
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(params, "(uu)", &id, &reason);
      self->tags_.erase(id);
    });
  }

  std::string app_name_;
  std::string desktop_entry_;
  GObjectPtr<GDBusConnection> bus_;
  guint action_sub_ = 0;
  guint closed_sub_ = 0;
  std::map<guint32, std::string> tags_;
  ClickHandler handler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<NotificationFacility> make_notifications(std::string app_name, std::string desktop_entry) {
  return std::make_unique<DbusNotifications>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace hx::gtk
