#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace hx::gtk {

// post_main for the GLib main loop: a locked queue plus one idle source as
// the wake-up, so posting never allocates a source per call and nothing is
// lost if the loop is busy.
class MainQueue {
 public:
  MainQueue() = default;
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::move_only_function<void()> fn);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  unsigned source_ = 0;  // pending idle source, 0 when none
};

}  // namespace hx::gtk
