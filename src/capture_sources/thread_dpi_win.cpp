#include "capture_sources/thread_dpi_win.h"

#include <windows.h>

namespace hx {

namespace {

using SetThreadContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

// Looked up at run time: halvex.exe must load on Windows 10 1507, which has
// no such export.
SetThreadContext set_thread_context() {
  static const auto set = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<SetThreadContext>(
                                   reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
  }();
  return set;
}

}  // namespace

ThreadDpiAwareness::ThreadDpiAwareness() {
  const SetThreadContext apply = set_thread_context();
  if (apply == nullptr) return;
  // Wine 8 refuses v2 with ERROR_INVALID_PARAMETER (measured).
  DPI_AWARENESS_CONTEXT previous = apply(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (previous == nullptr) previous = apply(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  previous_ = previous;
}

ThreadDpiAwareness::~ThreadDpiAwareness() {
  if (previous_ != nullptr) set_thread_context()(static_cast<DPI_AWARENESS_CONTEXT>(previous_));
}

}  // namespace hx
