/*
 * Remembers icon results by path behind one mutex, and repairs icon pixels whose alpha channel was
 * left unused.
 */
#include "capture_sources/icon_cache.h"

#include <algorithm>

namespace hx {

IconResult IconCache::get_or_extract(const std::string& path, const std::function<IconResult()>& extract) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(path); it != entries_.end()) return it->second;
  ++extractions_;
  // Runs with the non-recursive mutex held, so the callback must not call this cache again. If it
  // throws, nothing is stored, though the attempt stays counted.
  IconResult result = extract();
  entries_.emplace(path, result);
  return result;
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
