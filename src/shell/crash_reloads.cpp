#include "shell/crash_reloads.h"

namespace hx {

bool CrashReloads::reload_after_end(Clock::time_point at) {
  // A clock that went backwards (it cannot on steady_clock, but a caller
  // may pass any point) must not keep old ends alive for ever.
  while (!ends_.empty() && (at - ends_.front() >= kCrashReloadWindow || ends_.front() > at)) ends_.pop_front();
  ends_.push_back(at);
  return ends_.size() <= kCrashReloadsAllowed;
}

}  // namespace hx
