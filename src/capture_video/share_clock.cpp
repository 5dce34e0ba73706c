/*
 * Implements the share's clock on steady_clock, so changes to the system time do not disturb
 * intervals.
 */
#include "capture_video/share_clock.h"

#include <chrono>
#include <thread>

namespace hx {

std::int64_t SteadyShareClock::now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyShareClock::sleep_us(std::int64_t duration) {
  // A zero or negative duration returns at once.
  if (duration > 0) std::this_thread::sleep_for(std::chrono::microseconds(duration));
}

}  // namespace hx
