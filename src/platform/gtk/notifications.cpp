// Desktop notifications through libnotify on org.freedesktop.Notifications.
// A click on a notification's body is the server's "default" action, which
// the shell calls "tap"; servers without actions still show the text. Each
// shown notification's object is kept until the server closes it, because
// libnotify reports actions only to a live object.

#include <libnotify/notify.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "core/crash.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

namespace {

// Well beyond what a server shows at once; older ones can no longer be
// clicked through the shell once dropped.
constexpr std::size_t kLiveLimit = 64;

struct GListStringsDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_free); }
};

class LibnotifyNotifications final : public NotificationFacility {
 public:
  LibnotifyNotifications(std::string app_name, std::string desktop_entry)
      : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

  ~LibnotifyNotifications() override {
    for (auto* list : {&live_, &closed_}) {
      for (Live& l : *list) g_signal_handlers_disconnect_by_data(l.notification.get(), this);
    }
  }

  Status show(const NotificationRequest& request) override {
    HX_CHECK(is_main_thread());
    closed_.clear();
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) return std::unexpected("notify_init failed");
    auto n = GObjectPtr<NotifyNotification>::adopt(
        notify_notification_new(request.title.c_str(), request.body.c_str(), desktop_entry_.c_str()));
    notify_notification_set_hint(n.get(), "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    if (server_has_actions()) {
      notify_notification_add_action(n.get(), "default", "Открыть", &LibnotifyNotifications::on_action,
                                     new ActionData{this, request.id, request.extra},
                                     [](gpointer p) { delete static_cast<ActionData*>(p); });
    }
    g_signal_connect(n.get(), "closed", G_CALLBACK(&LibnotifyNotifications::on_closed), this);
    GErrorOut error;
    if (!notify_notification_show(n.get(), error.out())) {
      g_signal_handlers_disconnect_by_data(n.get(), this);
      return std::unexpected(error ? std::string(error.message()) : "notify_notification_show failed");
    }
    live_.push_back({request.id, std::move(n)});
    while (live_.size() > kLiveLimit) {
      g_signal_handlers_disconnect_by_data(live_.front().notification.get(), this);
      live_.pop_front();
    }
    return {};
  }

  void set_action_handler(ActionHandler handler) override {
    HX_CHECK(is_main_thread());
    handler_ = std::move(handler);
  }

 private:
  struct Live {
    std::int32_t id;
    GObjectPtr<NotifyNotification> notification;
  };
  struct ActionData {
    LibnotifyNotifications* self;
    std::int32_t id;
    Json extra;
  };

  // Asked once per run of the server: a server that answers nothing is
  // asked again next time.
  bool server_has_actions() {
    if (!has_actions_) {
      std::unique_ptr<GList, GListStringsDeleter> caps(notify_get_server_caps());
      if (caps == nullptr) return false;
      has_actions_ = false;
      for (GList* c = caps.get(); c != nullptr; c = c->next) {
        if (std::string_view(static_cast<const char*>(c->data)) == "actions") has_actions_ = true;
      }
    }
    return *has_actions_;
  }

  static void on_action(NotifyNotification*, char* action, gpointer data) {
    run_guarded("a notification action", [&] {
      const auto* d = static_cast<const ActionData*>(data);
      if (!d->self->handler_) return;
      const std::string_view name = action != nullptr ? action : "";
      d->self->handler_({name == "default" ? "tap" : std::string(name), d->id, d->extra});
    });
  }

  // The object is still emitting; it is released at the next show or with
  // the facility, never inside its own signal.
  static void on_closed(NotifyNotification* n, gpointer data) {
    run_guarded("a notification's closing", [&] {
      auto* self = static_cast<LibnotifyNotifications*>(data);
      auto it = std::find_if(self->live_.begin(), self->live_.end(),
                             [n](const Live& l) { return l.notification.get() == n; });
      if (it == self->live_.end()) return;
      g_signal_handlers_disconnect_by_data(n, self);
      self->closed_.push_back(std::move(*it));
      self->live_.erase(it);
    });
  }

  std::string app_name_;
  std::string desktop_entry_;
  std::optional<bool> has_actions_;
  std::deque<Live> live_;
  std::deque<Live> closed_;
  ActionHandler handler_;
};

}  // namespace

std::unique_ptr<NotificationFacility> make_notifications(std::string app_name, std::string desktop_entry) {
  return std::make_unique<LibnotifyNotifications>(std::move(app_name), std::move(desktop_entry));
}

}  // namespace hx::gtk
