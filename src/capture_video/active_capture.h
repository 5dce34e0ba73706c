#pragma once

// The one running share: its stop flag and its thread, behind a mutex that
// is never held while waiting for the thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/json.h"

namespace hx {

// Shared by the slot and the share's thread.
struct ShareControl {
  std::atomic<bool> stop{false};
  // Set by the thread as its very last step, after everything it owned is
  // released; the stop's bounded wait watches it.
  std::atomic<bool> finished{false};
};

class ActiveCapture {
 public:
  explicit ActiveCapture(std::chrono::milliseconds wait = std::chrono::seconds(2),
                         std::chrono::milliseconds poll = std::chrono::milliseconds(5))
      : wait_(wait), poll_(poll) {}
  ~ActiveCapture();

  // Starts `body` on a new thread named `thread_name` and puts it into the
  // slot; a share still found there (two starts overlapping) gets its stop
  // flag and is let go without waiting. The body runs under the common
  // guard; the slot marks it finished afterwards. The error is the thread's
  // creation failure.
  Status launch(std::string_view thread_name, std::function<void(const std::atomic<bool>& stop)> body);

  // Empties the slot, sets the share's stop flag and waits for its thread up
  // to the bound, checking every poll interval; a thread still running then
  // is let go. False when no share was running.
  bool stop();

 private:
  struct Running {
    std::shared_ptr<ShareControl> control;
    std::jthread thread;
  };

  std::chrono::milliseconds wait_;
  std::chrono::milliseconds poll_;
  std::mutex mutex_;
  std::optional<Running> running_;
};

// The process's share slot.
ActiveCapture& active_video_capture();

}  // namespace hx
