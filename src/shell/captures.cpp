/*
 * Keeps a process-wide, mutex-guarded list of callbacks that is never emptied, so every stop
 * request runs them all again.
 */
#include "shell/captures.h"

#include <mutex>
#include <vector>

namespace hx {

namespace {
std::mutex g_mutex;
std::vector<std::function<void(Host&)>>& stops() {
  static std::vector<std::function<void(Host&)>> list;
  return list;
}
}  // namespace

void register_capture_stop(std::function<void(Host&)> stop) {
  std::lock_guard lock(g_mutex);
  stops().push_back(std::move(stop));
}

void stop_all_captures(Host& host) {
  std::vector<std::function<void(Host&)>> copy;
  {
    // Copied so that callbacks run unlocked and may themselves register.
    std::lock_guard lock(g_mutex);
    copy = stops();
  }
  for (auto& stop : copy) stop(host);
}

}  // namespace hx
