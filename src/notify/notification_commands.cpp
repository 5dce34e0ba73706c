/*
 * Shows desktop notifications at a page's request and reports taps on them back as an event. A
 * request's text is cleaned, given an id and handed to the host's notification service, whose
 * callback records the target under that id and answers the page. A tap is posted to the main
 * thread, where the id and the notification's extra data lead back to the channel and server. Both
 * paths share one NotificationsState, which must be registered with the host before either runs.
 */
#include "notify/notification_commands.h"

#include <fmt/format.h>

#include "core/crash.h"
#include "core/log.h"
#include "core/log_text.h"
#include "host/main_window_forward.h"
#include "notify/notification_text.h"

namespace hx {

namespace {

// Notifications are always allowed: the shell answers the browser's
// permission questions itself.
constexpr const char* kGranted = "granted";

// Start-up registers the state before any page can call or any click can
// arrive; its absence is a broken invariant.
std::shared_ptr<NotificationsState> notifications_state(Host& host) {
  auto state = host.states().get<NotificationsState>();
  HX_CHECK(state != nullptr);
  return state;
}

// Permission stays granted here too, so a page has to read the shown flag and the reason to notice
// a failure.
Json not_shown(std::string reason) {
  Json answer = Json::object();
  answer["shown"] = false;
  answer["permission"] = kGranted;
  answer["reason"] = std::move(reason);
  return answer;
}

Json permission_answer() {
  Json answer = Json::object();
  answer["supported"] = true;
  answer["permission"] = kGranted;
  return answer;
}

// An absent id becomes an explicit null, so the event's keys are present either way.
Json json_or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

void show_notification(Host& host, std::shared_ptr<NotificationsState> state, const ShowNotificationArgs& args,
                       std::move_only_function<void(Json)> answer) {
  const std::string title = clean_notification_text(args.title, kTitleLimit);
  const std::string body = clean_notification_text(args.body, kBodyLimit);
  // Tested after cleaning, so text that cleans down to nothing counts as empty. This path answers
  // at once and takes no id.
  if (title.empty() && body.empty()) return answer(not_shown("пустой текст"));

  NotificationTarget target{accept_identifier(args.server_id), accept_identifier(args.channel_id)};
  NotificationRequest request;
  request.id = state->take_id();
  request.title = title.empty() ? "Halvex" : title;
  request.body = body;
  // The ids also travel inside the notification, because the tap handler looks a target up by both
  // id and extra data.
  if (target.channel_id) request.extra["channelId"] = *target.channel_id;
  if (target.server_id) request.extra["serverId"] = *target.server_id;

  const std::int32_t id = request.id;
  // The callback may outlive this call, so it owns copies of the texts and target and shares the
  // state. It is mutable because calling the captured answer needs non-const access.
  host.notifications().show(request, [state, id, title, body, target, answer = std::move(answer)](
                                         Status shown) mutable {
    if (!shown) {
      log_notification_line(fmt::format("show id={} error: {}", id, log_text(shown.error())));
      return answer(not_shown("тост не создался: " + shown.error()));
    }
    // Recorded after success, so a failed show leaves no entry, and before the answer goes out.
    state->remember(id, target);
    log_notification_line(fmt::format("shown id={} title={} body={} channel={} server={}", id,
                                      quoted_for_log(title), quoted_for_log(body),
                                      optional_for_log(target.channel_id), optional_for_log(target.server_id)));
    Json result = Json::object();
    result["shown"] = true;
    result["permission"] = kGranted;
    answer(std::move(result));
  });
}

void handle_notification_action(Host& host, const NotificationsState& state, const NotificationAction& action) {
  if (action.action != "tap") return;
  // A tap without a known target still raises the window and emits the event, with both ids null.
  const std::optional<NotificationTarget> target = state.target_for(action.id, action.extra);
  bring_main_window_forward(host);
  Json payload = Json::object();
  payload["channelId"] = target ? json_or_null(target->channel_id) : Json(nullptr);
  payload["serverId"] = target ? json_or_null(target->server_id) : Json(nullptr);
  (void)host.emit("notification-clicked", payload);
  const std::string id = action.id ? fmt::format("Some({})", *action.id) : "None";
  log_notification_line(fmt::format("click id={} target={}", id, target_for_log(target)));
}

void listen_for_notification_clicks(Host& host) {
  Host* h = &host;
  std::shared_ptr<NotificationsState> state = notifications_state(host);
  // The host is held as a raw pointer and must outlive the handler and its posted tasks. The
  // action is copied because the reference need not last until the task runs.
  host.notifications().set_action_handler([h, state](const NotificationAction& action) {
    h->post_main([h, state, action] { handle_notification_action(*h, *state, action); });
  });
}

void add_notification_commands(CommandTable& table) {
  table.add({"show_notification", RunsOn::kMainLater, {}, {},
             [](CommandContext& ctx) -> std::expected<LaterBody, std::string> {
               // Every argument is read before the body is built, so a bad one returns its error
               // and nothing is shown.
               ShowNotificationArgs args;
               auto title = ctx.args.string("title");
               if (!title) return std::unexpected(title.error());
               auto body = ctx.args.string("body");
               if (!body) return std::unexpected(body.error());
               auto channel = ctx.args.optional_string("channelId");
               if (!channel) return std::unexpected(channel.error());
               auto server = ctx.args.optional_string("serverId");
               if (!server) return std::unexpected(server.error());
               args.title = std::move(*title);
               args.body = std::move(*body);
               args.channel_id = std::move(*channel);
               args.server_id = std::move(*server);
               Host* host = &ctx.host;
               // Good for one call, since the state and responder are moved out.
               return LaterBody([host, state = notifications_state(ctx.host),
                                 args = std::move(args)](CommandResponder respond) mutable {
                 show_notification(*host, std::move(state), args,
                                   [respond = std::move(respond)](Json answer) mutable { respond(std::move(answer)); });
               });
             }});
  table.add({"notification_permission", RunsOn::kMain, {},
             no_args([](Host&, const Config&) -> CommandResult { return permission_answer(); })});
  // Asks nobody: the answer equals that of notification_permission, plus a log line.
  table.add({"request_notification_permission", RunsOn::kMain, {},
             no_args([](Host&, const Config&) -> CommandResult {
               log_notification_line(fmt::format("request_permission -> {}", kGranted));
               return permission_answer();
             })});
}

}  // namespace hx
