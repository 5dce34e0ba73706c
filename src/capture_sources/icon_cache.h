#pragma once

// Application icons of minimized windows. One executable may run many
// programs (an interpreter, a virtual machine, a compatibility layer), so an
// icon belongs to the executable together with the window's class. An icon
// once found is kept for the life of the process; a failure is kept for a
// short while and only for the window that failed, so a window without an
// icon does not leave its program iconless.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

namespace hx {

using IconResult = std::expected<std::string, std::string>;  // PNG data URL, or why none

struct IconKey {
  std::string executable;  // trimmed path
  std::string window_class;
  auto operator<=>(const IconKey&) const = default;
};

// How long one window's failure stands before it is tried again.
inline constexpr std::chrono::seconds kIconFailureRetry{30};
// Programs remembered at once; a new one beyond them takes the place of the
// one remembered longest.
inline constexpr std::size_t kMaxIconEntries = 256;

class IconCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  struct Counts {
    std::size_t entries = 0;
    std::size_t extractions = 0;
  };

  explicit IconCache(Now now = &Clock::now) : now_(now) {}

  // The cached icon for `key`, the cached failure when `window` asked less
  // than kIconFailureRetry ago, or else `extract`'s result stored under the
  // key. The lock is held from the lookup to the insertion, so two listings
  // never extract the same icon at once and the counters never interleave.
  IconResult get_or_extract(const IconKey& key, std::int64_t window, const std::function<IconResult()>& extract);
  Counts counts() const;

 private:
  struct Entry {
    IconResult result;
    std::int64_t failed_window = 0;
    Clock::time_point failed_at{};
    std::uint64_t stored = 0;  // order of insertion, for the bound
  };
  void make_room();

  Now now_;
  mutable std::mutex mutex_;
  std::map<IconKey, Entry> entries_;
  std::size_t extractions_ = 0;
  std::uint64_t next_stored_ = 0;
};

// The one cache of the process.
IconCache& process_icon_cache();

// Icons whose alpha is 0 everywhere carry no transparency at all (an icon
// format without an alpha channel): they become fully opaque.
void make_opaque_if_alpha_unused(std::span<std::uint8_t> bgra);

}  // namespace hx
