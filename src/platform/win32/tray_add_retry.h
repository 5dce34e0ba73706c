#pragma once

// When the notification-area icon is tried again. At logon the shell may
// start before the task bar, and Shell_NotifyIconW(NIM_ADD) fails or times
// out until it is up; the icon is tried again for a while, and the desktop
// counts as one without a notification area only after that. A task bar that
// announces itself (TaskbarCreated) opens a new while.

#include <chrono>

namespace hx::win32 {

struct TrayAddTiming {
  std::chrono::milliseconds interval{2000};
  std::chrono::milliseconds patience{120000};
};

enum class TrayAddStep {
  kAdded,     // the icon is there
  kTryAgain,  // try again after the interval
  kNoTray,    // stop: no notification area
};

class TrayAddRetry {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TrayAddRetry(TrayAddTiming timing = {}) : timing_(timing) {}

  // The step after an attempt made at `now`; the first attempt of a while
  // starts it.
  TrayAddStep after_attempt(bool added, Clock::time_point now) {
    if (!started_) since_ = now;
    started_ = !added;
    if (added) {
      waiting_ = false;
      return TrayAddStep::kAdded;
    }
    waiting_ = now - since_ < timing_.patience;
    started_ = waiting_;
    return waiting_ ? TrayAddStep::kTryAgain : TrayAddStep::kNoTray;
  }

  // A task bar came (back): the next attempt starts a new while.
  void restart() { started_ = false; }

  // Whether the icon is still expected (a failed attempt within the while).
  bool waiting() const { return waiting_; }
  const TrayAddTiming& timing() const { return timing_; }

 private:
  TrayAddTiming timing_;
  bool started_ = false;
  Clock::time_point since_{};
  bool waiting_ = false;
};

}  // namespace hx::win32
