/*
 * Remembers icon results under one mutex and repairs pixels that carry no alpha. get_or_extract
 * answers from a stored entry when it may, and otherwise runs the caller's extraction and stores
 * its outcome, success or failure.
 */
#include "capture_sources/icon_cache.h"

#include <algorithm>

namespace hx {

IconResult IconCache::get_or_extract(const IconKey& key, std::int64_t window,
                                     const std::function<IconResult()>& extract) {
  // Held while extract runs, so extract must not call back into this cache: the mutex is not
  // recursive.
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    const Entry& entry = it->second;
    if (entry.result) return entry.result;
    if (entry.failed_window == window && now_() - entry.failed_at < kIconFailureRetry) return entry.result;
  }
  ++extractions_;
  IconResult result = extract();
  // A retried failure reuses its entry: it evicts nothing and keeps its place in the insertion
  // order.
  if (it == entries_.end()) {
    make_room();
    it = entries_.emplace(key, Entry{}).first;
    it->second.stored = next_stored_++;
  }
  it->second.result = result;
  it->second.failed_window = window;
  it->second.failed_at = now_();
  return result;
}

// The caller must hold mutex_.
void IconCache::make_room() {
  if (entries_.size() < kMaxIconEntries) return;
  const auto oldest = std::ranges::min_element(entries_, {}, [](const auto& item) { return item.second.stored; });
  entries_.erase(oldest);
}

IconCache::Counts IconCache::counts() const {
  std::lock_guard lock(mutex_);
  return {entries_.size(), extractions_};
}

IconCache& process_icon_cache() {
  static IconCache cache;
  return cache;
}

void make_opaque_if_alpha_unused(std::span<std::uint8_t> bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) return;
  }
  for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
}

}  // namespace hx
