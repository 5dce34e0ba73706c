#pragma once

// post_main for the Win32 message loop: a locked queue plus one wake-up
// message to a message-only window. The work itself never travels through
// PostMessage, so nothing is lost or leaked when a message is not read (the
// loop ending, a full message queue): it stays in the queue and the next
// post or drain picks it up. Also carries the loop's exit request. Create,
// use and destroy on the main thread, except post(), which any thread may
// call.

#include <windows.h>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace hx::win32 {

class MainQueue {
 public:
  // The error is the system's text of why the window cannot be made.
  static std::expected<std::unique_ptr<MainQueue>, std::string> create();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::move_only_function<void()> fn);

  // Ends the message loop with `code` once the loop reads the request; the
  // error is the system's text when the request cannot be queued.
  std::expected<void, std::string> post_quit(int code);

  HWND window() const { return window_; }

 private:
  MainQueue() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();

  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool wake_pending_ = false;
};

}  // namespace hx::win32
