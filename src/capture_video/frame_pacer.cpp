/*
 * Keeps one due time and moves it on with each frame taken.
 */
#include "capture_video/frame_pacer.h"

namespace hx {

bool FramePacer::take(std::int64_t now_us) {
  if (now_us < next_due_) return false;
  // With an interval of 33,333 and a due time of 100,000, a take at 110,000 sets 133,333, and one
  // at 140,000 sets 173,333.
  next_due_ = now_us - next_due_ > interval_ ? now_us + interval_ : next_due_ + interval_;
  return true;
}

}  // namespace hx
