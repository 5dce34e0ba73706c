/*
 * Drives GLib's default main context on the calling thread, until a condition holds or a time has
 * passed.
 */
#include "main_loop.h"

#include <glib.h>

namespace hx::gtk::test {

namespace {

constexpr unsigned kWakeUpMs = 50;

// A timeout source that only wakes the loop, removed with its scope.
class WakeUp {
 public:
  WakeUp() : id_(g_timeout_add(kWakeUpMs, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)) {}
  ~WakeUp() { g_source_remove(id_); }
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

 private:
  unsigned id_;
};

}  // namespace

bool run_until(const std::function<bool()>& done, int max_iterations) {
  WakeUp wake_up;
  // With a wake-up each 50 ms, the default 200 iterations wait about ten seconds at most. Other
  // sources use up iterations sooner.
  for (int i = 0; i < max_iterations && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
  // Asked again because the last iteration may have fulfilled it.
  return done();
}

void run_for(std::chrono::milliseconds duration) {
  WakeUp wake_up;
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace hx::gtk::test
