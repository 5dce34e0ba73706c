#pragma once

// The page's notification commands and the handling of clicks.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/facilities.h"
#include "host/host.h"
#include "notify/notifications_state.h"

namespace hx {

struct ShowNotificationArgs {
  std::string title;
  std::string body;
  std::optional<std::string> channel_id;
  std::optional<std::string> server_id;
};

// Cleans, numbers, shows and remembers one notification and logs it;
// hands `answer` {shown, permission[, reason]}, never a failure, once the
// platform has said whether it was shown. Main thread; `answer` is called
// on the main thread too, maybe after this returns.
void show_notification(Host& host, std::shared_ptr<NotificationsState> state, const ShowNotificationArgs& args,
                       std::move_only_function<void(Json)> answer);

// What a click does: the target under the state's lock, then the main
// window forward, the `notification-clicked` event and the log line. Actions
// other than "tap" do nothing. Main thread.
void handle_notification_action(Host& host, const NotificationsState& state, const NotificationAction& action);

// The set-up step's click listener: the facility's actions, whatever thread
// they arrive on, are handled on the main thread.
void listen_for_notification_clicks(Host& host);

// show_notification, notification_permission, request_notification_permission.
void add_notification_commands(CommandTable& table);

}  // namespace hx
