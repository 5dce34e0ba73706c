#include "process_audio/diagnose_window.h"

namespace hx {

RecordingWindow::RecordingWindow(std::chrono::milliseconds length, std::size_t samples,
                                 std::chrono::milliseconds first_sound_bound,
                                 std::chrono::milliseconds last_sound_grace)
    : length_(length), wanted_(samples), first_sound_bound_(first_sound_bound), last_sound_grace_(last_sound_grace) {}

void RecordingWindow::collected(std::size_t samples) {
  {
    std::lock_guard lock(mutex_);
    if (samples > 0 && !first_sound_) first_sound_ = Clock::now();
    collected_ = samples;
  }
  changed_.notify_all();
}

void RecordingWindow::capture_ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

std::optional<RecordingWindow::Clock::time_point> RecordingWindow::opened_at() {
  std::lock_guard lock(mutex_);
  return opened_;
}

void RecordingWindow::wait_until_over(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  (void)changed_.wait_until(lock, stop, requested_ + first_sound_bound_,
                            [this] { return first_sound_.has_value() || ended_; });
  if (stop.stop_requested()) return;
  // A capture that ended before any sound keeps the window from the
  // request on: the job still lasts the window.
  opened_ = first_sound_ ? *first_sound_ : (ended_ ? requested_ : Clock::now());
  const Clock::time_point closes = *opened_ + length_;
  // Only the time counts here: the job lasts at least the window even when
  // the capture ended early.
  (void)changed_.wait_until(lock, stop, closes, [] { return false; });
  if (stop.stop_requested() || !first_sound_) return;
  (void)changed_.wait_until(lock, stop, closes + last_sound_grace_,
                            [this] { return collected_ >= wanted_ || ended_; });
}

}  // namespace hx
