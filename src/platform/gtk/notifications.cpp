// Desktop notifications on org.freedesktop.Notifications, spoken to over
// GDBus with asynchronous calls only: a notification server that is slow,
// or that holds the bus name and never answers, delays the page's answer
// but never the main loop. A click on a notification's body is the
// server's "default" action, which the shell calls "tap"; servers without
// actions still show the text.

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crash.h"
#include "core/guard.h"
#include "core/thread_name.h"
#include "platform/gtk/activation_token.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// A server that has not answered in this time is not going to: the page
// hears "тост не создался" with the bus's time-out text.
constexpr int kCallTimeoutMs = 10'000;

// Well beyond what a server shows at once; older ones can no longer be
// clicked through the shell once dropped.
constexpr std::size_t kLiveLimit = 64;

// What the running server said it can do.
struct Capabilities {
  bool actions = false;
  // The body is read as a small markup language: the cleaned text must be
  // escaped, or "a < b & c" shows wrongly and a chat text carries links or
  // image paths into the notification.
  bool body_markup = false;
};

bool is_cancelled(const GErrorOut& error) { return error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED); }

class DbusNotifications final : public NotificationFacility {
 public:
  DbusNotifications(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)),
        desktop_entry_(std::move(desktop_entry)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

  ~DbusNotifications() override {
    // Calls still out answer "cancelled" later and then leave this object
    // alone.
    g_cancellable_cancel(cancellable_.get());
    if (connection_) {
      for (guint s : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_.get(), s);
    }
    if (watch_ != 0) g_bus_unwatch_name(watch_);
  }

  void show(const NotificationRequest& request, ShowDone done) override {
    HX_CHECK(is_main_thread());
    waiting_.push_back({request, std::move(done)});
    advance();
  }

  void set_action_handler(ActionHandler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  struct Waiting {
    NotificationRequest request;
    ShowDone done;
  };
  struct Live {
    guint32 server_id;
    std::int32_t id;
    Json extra;
  };
  // The data of one call in flight.
  struct NotifyCall {
    DbusNotifications* self;
    Waiting waiting;
  };

  // Moves the waiting notifications on as far as they can go without
  // waiting: the bus first, then the server's capabilities, then Notify.
  void advance() {
    if (!connection_) {
      if (!connecting_) {
        connecting_ = true;
        g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &DbusNotifications::on_bus, this);
      }
      return;
    }
    if (!capabilities_) {
      if (!asking_capabilities_) {
        asking_capabilities_ = true;
        g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                               &DbusNotifications::on_capabilities, this);
      }
      return;
    }
    while (!waiting_.empty()) {
      Waiting w = std::move(waiting_.front());
      waiting_.pop_front();
      send(std::move(w));
    }
  }

  void fail_waiting(const std::string& why) {
    std::deque<Waiting> failed = std::exchange(waiting_, {});
    for (Waiting& w : failed) w.done(std::unexpected(why));
  }

  void send(Waiting w) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (capabilities_->actions) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "Открыть");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    g_variant_builder_add(&hints, "{sv}", "sender-pid", g_variant_new_int64(static_cast<gint64>(getpid())));
    const GCharPtr body(capabilities_->body_markup ? g_markup_escape_text(w.request.body.c_str(), -1)
                                                   : g_strdup(w.request.body.c_str()));
    // The server's own expiry (-1).
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, desktop_entry_.c_str(),
                                   w.request.title.c_str(), body.get(), &actions, &hints, -1);
    g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "Notify", args,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                           &DbusNotifications::on_notified, new NotifyCall{this, std::move(w)});
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    run_guarded("the session bus connection", [&] {
      GErrorOut error;
      auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
      if (is_cancelled(error)) return;
      auto* self = static_cast<DbusNotifications*>(data);
      self->connecting_ = false;
      if (!connection) return self->fail_waiting(error ? error.message() : "g_bus_get failed");
      self->connection_ = std::move(connection);
      self->listen();
      self->advance();
    });
  }

  void listen() {
    GDBusConnection* c = connection_.get();
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(c, kBusName, kInterface, "ActionInvoked", kObjectPath,
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                &DbusNotifications::on_action, this, nullptr));
    // A server of version 1.2 sends the click's activation token just
    // before the click; on Wayland the window comes forward only with it.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(c, kBusName, kInterface, "ActivationToken",
                                                                kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                &DbusNotifications::on_activation_token, this,
                                                                nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(c, kBusName, kInterface, "NotificationClosed",
                                                                kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                &DbusNotifications::on_closed, this, nullptr));
    // Another server (or the same one started again) may say other things
    // about itself and numbers its notifications afresh.
    watch_ = g_bus_watch_name_on_connection(c, kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &DbusNotifications::on_name_appeared,
                                            &DbusNotifications::on_name_vanished, this, nullptr);
  }

  void server_changed(std::string owner) {
    if (owner == owner_) return;
    owner_ = std::move(owner);
    if (!asking_capabilities_) capabilities_.reset();
    live_.clear();
  }

  static void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    run_guarded("the notification server's arrival", [&] {
      static_cast<DbusNotifications*>(data)->server_changed(owner);
    });
  }

  static void on_name_vanished(GDBusConnection*, const gchar*, gpointer data) {
    run_guarded("the notification server's leaving", [&] { static_cast<DbusNotifications*>(data)->server_changed(""); });
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    run_guarded("the notification server's capabilities", [&] {
      GErrorOut error;
      auto reply = GVariantPtr::adopt(
          g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      if (is_cancelled(error)) return;
      auto* self = static_cast<DbusNotifications*>(data);
      self->asking_capabilities_ = false;
      // A server that does not answer this would not answer Notify either;
      // it is asked again with the next notification.
      if (!reply) return self->fail_waiting(error ? error.message() : "GetCapabilities failed");
      Capabilities caps;
      GVariantIter* names = nullptr;
      g_variant_get(reply.get(), "(as)", &names);
      const gchar* name = nullptr;
      while (g_variant_iter_next(names, "&s", &name)) {
        const std::string_view n(name);
        if (n == "actions") caps.actions = true;
        if (n == "body-markup") caps.body_markup = true;
      }
      g_variant_iter_free(names);
      self->capabilities_ = caps;
      self->advance();
    });
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    run_guarded("a notification's showing", [&] {
      std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
      GErrorOut error;
      auto reply = GVariantPtr::adopt(
          g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
      if (is_cancelled(error)) return;
      DbusNotifications* self = call->self;
      if (!reply) return call->waiting.done(std::unexpected(error ? error.message() : "Notify failed"));
      guint32 server_id = 0;
      g_variant_get(reply.get(), "(u)", &server_id);
      self->live_.push_back({server_id, call->waiting.request.id, call->waiting.request.extra});
      while (self->live_.size() > kLiveLimit) self->live_.pop_front();
      call->waiting.done({});
    });
  }

  const Live* find_live(guint32 server_id) const {
    auto it = std::find_if(live_.begin(), live_.end(), [&](const Live& l) { return l.server_id == server_id; });
    return it == live_.end() ? nullptr : &*it;
  }

  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    run_guarded("a notification action", [&] {
      auto* self = static_cast<DbusNotifications*>(data);
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
      guint32 server_id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &server_id, &action);
      // Other programs' notifications are announced on the same signal.
      const Live* live = self->find_live(server_id);
      if (live == nullptr || !self->handler_) return;
      const std::string_view name = action;
      self->handler_({name == "default" ? "tap" : std::string(name), live->id, live->extra});
    });
  }

  static void on_activation_token(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer data) {
    run_guarded("a notification's activation token", [&] {
      auto* self = static_cast<DbusNotifications*>(data);
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
      guint32 server_id = 0;
      const gchar* token = nullptr;
      g_variant_get(parameters, "(u&s)", &server_id, &token);
      if (self->find_live(server_id) != nullptr) remember_activation_token(token);
    });
  }

  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    run_guarded("a notification's closing", [&] {
      auto* self = static_cast<DbusNotifications*>(data);
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
      guint32 server_id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &server_id, &reason);
      std::erase_if(self->live_, [&](const Live& l) { return l.server_id == server_id; });
    });
  }

  std::string app_name_;
  std::string desktop_entry_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> connection_;
  bool connecting_ = false;
  bool asking_capabilities_ = false;
  std::optional<Capabilities> capabilities_;
  std::string owner_;
  std::vector<guint> subscriptions_;
  guint watch_ = 0;
  std::deque<Waiting> waiting_;
  std::deque<Live> live_;
  ActionHandler handler_;
};

}  // namespace

std::unique_ptr<NotificationFacility> make_notifications(std::string app_name, std::string desktop_entry) {
  return std::make_unique<DbusNotifications>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace hx::gtk
