#pragma once

// Application icons of minimized windows, one extraction per executable path
// for the life of the process. Failures are kept as well, so a broken path
// costs one attempt.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

namespace hx {

using IconResult = std::expected<std::string, std::string>;  // PNG data URL, or why none

class IconCache {
 public:
  struct Counts {
    std::size_t entries = 0;
    std::size_t extractions = 0;
  };

  // The cached result for `path`, or `extract`'s result stored under it. The
  // lock is held from the lookup to the insertion, so two listings never
  // extract the same icon at once and the counters never interleave.
  IconResult get_or_extract(const std::string& path, const std::function<IconResult()>& extract);
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, IconResult, std::less<>> entries_;
  std::size_t extractions_ = 0;
};

// The one cache of the process.
IconCache& process_icon_cache();

// Icons whose alpha is 0 everywhere carry no transparency at all (an icon
// format without an alpha channel): they become fully opaque.
void make_opaque_if_alpha_unused(std::span<std::uint8_t> bgra);

}  // namespace hx
