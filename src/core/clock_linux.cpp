/*
 * Reads the wall clock with clock_gettime and cuts nanoseconds down to whole 100-ns units; a
 * failed read also gives 0.
 */
#include <time.h>

#include "core/clock.h"

namespace hx::detail {

std::int64_t unix_time_100ns() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

}  // namespace hx::detail
