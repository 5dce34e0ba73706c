/*
 * Hands out notification numbers and keeps a short queue of targets, oldest first, from which
 * clicks are routed. A click's own identifiers win over the queue, which is searched by id before
 * its newest entry is used. The mutex guards the queue; the counter is atomic and needs no lock.
 */
#include "notify/notifications_state.h"

#include <fmt/format.h>

#include "notify/notification_text.h"

namespace hx {

namespace {

std::optional<std::string> identifier_in(const Json& extra, const char* key) {
  if (!extra.is_object()) return std::nullopt;
  auto it = extra.find(key);
  // A JSON number counts as absent: "42" can pass, 42 can't.
  if (it == extra.end() || !it->is_string()) return std::nullopt;
  return accept_identifier(it->get_ref<const std::string&>());
}

}  // namespace

std::int32_t NotificationsState::take_id() {
  // Atomic arithmetic on signed integers wraps, so after 2^31 - 1 the
  // counter goes negative instead of being undefined.
  const std::int32_t id = next_id_.fetch_add(1);
  return id < 1 ? 1 : id;
}

void NotificationsState::remember(std::int32_t id, NotificationTarget target) {
  std::lock_guard lock(mutex_);
  // Appending at the back keeps back() the newest; a 17th entry pushes out the oldest.
  recent_.push_back({id, std::move(target)});
  while (recent_.size() > kRecentTargetsLimit) recent_.pop_front();
}

std::optional<NotificationTarget> NotificationsState::target_for(std::optional<std::int32_t> id,
                                                                 const Json& extra) const {
  NotificationTarget own{identifier_in(extra, "serverId"), identifier_in(extra, "channelId")};
  std::lock_guard lock(mutex_);
  // One valid identifier is enough, and the other stays empty rather than being filled from the
  // queue.
  if (own.server_id || own.channel_id) return own;
  if (id) {
    for (const Entry& e : recent_) {
      if (e.id == *id) return e.target;
    }
  }
  if (!recent_.empty()) return recent_.back().target;
  return std::nullopt;
}

std::deque<std::int32_t> NotificationsState::remembered_ids() const {
  std::lock_guard lock(mutex_);
  std::deque<std::int32_t> ids;
  for (const Entry& e : recent_) ids.push_back(e.id);
  return ids;
}

std::string target_for_log(const std::optional<NotificationTarget>& target) {
  if (!target) return "None";
  return fmt::format("Some(NotificationTarget {{ server_id: {}, channel_id: {} }})",
                     optional_for_log(target->server_id), optional_for_log(target->channel_id));
}

}  // namespace hx
