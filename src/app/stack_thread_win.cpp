#include <windows.h>

#include <memory>

#include "app/startup.h"

namespace hx {

namespace {
DWORD WINAPI trampoline(LPVOID arg) {
  auto* fn = static_cast<std::move_only_function<void()>*>(arg);
  (*fn)();
  return 0;
}

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
}  // namespace

Status run_with_stack(std::size_t stack_bytes, std::move_only_function<void()> fn) {
  // Reserve (not commit) the full stack so deep construction cannot overflow.
  std::unique_ptr<void, HandleCloser> thread(CreateThread(
      nullptr, stack_bytes, &trampoline, &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return std::unexpected("CreateThread failed");
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace hx
