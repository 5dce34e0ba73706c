/*
 * Runs work posted from any thread on the thread that owns a message-only window. post stores the
 * function and sends a wake-up message, window_proc receives it in the message loop, and drain
 * takes the whole queue and runs it. The mutex guards the queue together with the flag that says a
 * wake-up is on its way.
 */
#include "platform/win32/main_queue.h"

#include "core/guard.h"
#include "core/win_text.h"

namespace hx::win32 {

namespace {

constexpr wchar_t kClassName[] = L"hx-main-queue";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;

}  // namespace

std::expected<std::unique_ptr<MainQueue>, std::string> MainQueue::create() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainQueue::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  // A class already registered by an earlier queue of this process is fine.
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
  }
  std::unique_ptr<MainQueue> queue(new MainQueue());
  queue->window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), queue.get());
  if (queue->window_ == nullptr) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
  return queue;
}

MainQueue::~MainQueue() {
  if (window_ != nullptr) {
    // DestroyWindow sends messages to window_proc before it returns. Clearing the pointer first
    // keeps them from reaching an object under destruction. Work still queued is then discarded
    // without being run.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void MainQueue::post(std::move_only_function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  // One wake-up serves all the work queued before it is read: three posts in a row send a single
  // message, and drain runs all three in order.
  if (wake_pending_) return;
  // When the wake-up cannot be queued the work stays here, and the next
  // post tries again.
  wake_pending_ = PostMessageW(window_, kWakeMessage, 0, 0) != FALSE;
}

std::expected<void, std::string> MainQueue::post_quit(int code) {
  if (!PostMessageW(window_, kQuitMessage, static_cast<WPARAM>(code), 0)) {
    return std::unexpected("PostMessageW: " + win32_error_text(GetLastError()));
  }
  return {};
}

void MainQueue::drain() {
  std::deque<std::move_only_function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // The flag is reset under the same lock as the swap, so a later post sends a new wake-up. The
    // batch runs after the lock is released, which lets a function call post without deadlock;
    // what it adds waits for the next drain.
    wake_pending_ = false;
  }
  for (auto& fn : batch) run_guarded("queued main-thread work", fn);
}

LRESULT CALLBACK MainQueue::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // The pointer is null for messages that arrive before WM_NCCREATE and after the destructor has
  // cleared it; these fall through to the default handling.
  auto* self = reinterpret_cast<MainQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == kWakeMessage) {
    self->drain();
    return 0;
  }
  if (message == kQuitMessage) {
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace hx::win32
