#pragma once

// One running instance per application identifier: a named mutex held for
// the whole run, and a hidden top-level window through which later launches
// hand over their arguments and working folder (WM_COPYDATA). The window is
// top-level rather than message-only because FindWindowW does not see
// message-only windows. Main thread.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/win_handle.h"
#include "host/instance_message.h"

namespace hx::win32 {

class SingleInstance {
 public:
  using Receiver = std::function<void(gtk::InstanceMessage)>;

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The first launch gets the guard. A later launch hands its arguments and
  // working folder to the running one, lets it take the foreground, and
  // gets null: it must end with status 0 before creating anything.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(const std::string& identifier);

  // Makes the hand-over window; `receiver` runs on this thread for every
  // hand-over.
  Status listen(Receiver receiver);

 private:
  SingleInstance(UniqueHandle mutex, std::wstring window_class);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  UniqueHandle mutex_;
  std::wstring window_class_;
  HWND window_ = nullptr;
  Receiver receiver_;
};

}  // namespace hx::win32
