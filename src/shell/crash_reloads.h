#pragma once

// Whether the shell may load the page again after its web process ended
// abnormally. A page that takes its process down as it loads (a broken
// build of the web client, a driver fault, memory that runs out at once)
// would otherwise be reloaded for ever, a crash every second with the
// fans on and nothing for the user to read. A few ends in a short while
// are a run of bad luck; more are a loop, and the user gets a page that
// says so with a link to try again.

#include <chrono>
#include <cstddef>
#include <deque>

namespace hx {

inline constexpr std::size_t kCrashReloadsAllowed = 3;
inline constexpr std::chrono::seconds kCrashReloadWindow{60};

class CrashReloads {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts an end at `at`; true while no more than the allowed number of
  // ends fell within the window that closes at `at`.
  bool reload_after_end(Clock::time_point at);
  // Ends within the window at the last count, this one included.
  std::size_t recent() const { return ends_.size(); }

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace hx
