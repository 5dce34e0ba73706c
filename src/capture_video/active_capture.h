#pragma once

// The one running share: its control and its thread, behind a mutex that is
// never held while waiting for a thread. A thread that outlives its stop's
// bound is kept in a list of leftovers, which later starts and stops join
// once they have ended and which the end of the process waits for, bounded.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"

namespace hx {

// Shared by the slot and the share's thread.
class ShareControl {
 public:
  std::atomic<bool> stop{false};
  // Set by the thread as its very last step, after everything it owned is
  // released; the stop's bounded wait watches it.
  std::atomic<bool> finished{false};

  // Held by the thread while it uses its platform objects, the page's
  // channel or the process's shared state. A thread the process gave up on
  // at its end never gets one again: it stays parked where it asked, so it
  // cannot touch what the process's exit is tearing down.
  class Pass {
   public:
    explicit Pass(const ShareControl& control);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    const ShareControl& control_;
  };

  // The process ends without this thread: from now on it is parked at its
  // next pass. True when no pass is held at the bound's end.
  bool abandon(std::chrono::milliseconds bound);
  bool abandoned() const { return abandoned_.load(); }
  // The thread has stopped at a pass for good.
  bool parked() const { return parked_.load(); }

 private:
  [[noreturn]] void park() const;

  std::atomic<bool> abandoned_{false};
  mutable std::atomic<bool> parked_{false};
  mutable std::atomic<int> passes_{0};
};

class ActiveCapture {
 public:
  using Body = std::function<void(const ShareControl& control)>;

  explicit ActiveCapture(std::chrono::milliseconds wait = std::chrono::seconds(2),
                         std::chrono::milliseconds poll = std::chrono::milliseconds(5))
      : wait_(wait), poll_(poll) {}
  // Ends as the process's end does (see end()).
  ~ActiveCapture();

  // Joins leftovers that have ended, starts `body` on a new thread named
  // `thread_name` and puts it into the slot; a share still found there (two
  // starts overlapping) gets its stop flag and joins the leftovers without
  // being waited for. The body runs under the common guard; the slot marks
  // it finished afterwards. The error is the thread's creation failure.
  Status launch(std::string_view thread_name, Body body);

  // Joins leftovers that have ended, empties the slot, sets the share's stop
  // flag and waits for its thread up to the bound, checking every poll
  // interval; a thread still running then is let go into the leftovers.
  // False when no share was running.
  bool stop();

  // The process is ending: stops the share as stop() does, then waits for
  // every leftover until the same bound from now has passed and joins those
  // that ended. The rest are abandoned (parked at their next pass, never
  // joined). Answers how many were abandoned.
  std::size_t end();

  std::size_t leftover_count();

 private:
  struct Running {
    std::shared_ptr<ShareControl> control;
    std::jthread thread;
  };
  void join_finished_leftovers();
  // Waits for `running` until `deadline`: joined (true) or not yet ended.
  bool join_by(Running& running, std::chrono::steady_clock::time_point deadline);

  std::chrono::milliseconds wait_;
  std::chrono::milliseconds poll_;
  std::mutex mutex_;
  std::optional<Running> running_;
  std::mutex leftovers_mutex_;
  std::vector<Running> leftovers_;
};

// The process's share slot.
ActiveCapture& active_video_capture();

}  // namespace hx
