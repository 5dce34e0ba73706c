#pragma once

#include <cstdint>

namespace hx {

// Lets through at most one frame per interval. The first frame is due at the
// start; a frame that comes more than one interval late sets the next due
// time from now, so late frames do not pile up into a burst.
class FramePacer {
 public:
  FramePacer(std::int64_t interval_us, std::int64_t start_us) : interval_(interval_us), next_due_(start_us) {}

  // Microseconds until the next frame is due; 0 when one is due now.
  std::int64_t time_left(std::int64_t now_us) const { return now_us < next_due_ ? next_due_ - now_us : 0; }

  // Takes the frame at `now_us` when it is due and moves the due time on.
  bool take(std::int64_t now_us);

  std::int64_t next_due() const { return next_due_; }
  std::int64_t interval() const { return interval_; }

 private:
  std::int64_t interval_;
  std::int64_t next_due_;
};

}  // namespace hx
