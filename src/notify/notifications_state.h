#pragma once

// Which notifications the shell remembers for routing clicks, and the
// numbers it gives them. One per process, shared with the host.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"

namespace hx {

// Where a click should lead.
struct NotificationTarget {
  std::optional<std::string> server_id;
  std::optional<std::string> channel_id;
  bool operator==(const NotificationTarget&) const = default;
};

inline constexpr std::size_t kRecentTargetsLimit = 16;

class NotificationsState {
 public:
  // `first_id` only differs from 1 in tests of the counter's overflow.
  explicit NotificationsState(std::int32_t first_id = 1) : next_id_(first_id) {}

  // The next number; below 1 (only after the counter wrapped) it is 1.
  std::int32_t take_id();

  // Keeps the newest kRecentTargetsLimit shown notifications.
  void remember(std::int32_t id, NotificationTarget target);

  // A click's target: the notification's own extra data ("channelId" and
  // "serverId" strings that pass the identifier rule) when at least one
  // passes, else the remembered entry of `id`, else the newest entry.
  std::optional<NotificationTarget> target_for(std::optional<std::int32_t> id, const Json& extra) const;

  // The remembered ids, oldest first.
  std::deque<std::int32_t> remembered_ids() const;

 private:
  struct Entry {
    std::int32_t id;
    NotificationTarget target;
  };

  mutable std::mutex mutex_;
  std::deque<Entry> recent_;
  std::atomic<std::int32_t> next_id_;
};

// "None" or "Some(NotificationTarget { server_id: …, channel_id: … })".
std::string target_for_log(const std::optional<NotificationTarget>& target);

}  // namespace hx
