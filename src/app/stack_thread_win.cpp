#include <windows.h>

#include "core/win_handle.h"

#include "app/startup.h"
#include "core/guard.h"

namespace hx {

namespace {
DWORD WINAPI trampoline(LPVOID arg) {
  auto* fn = static_cast<std::move_only_function<void()>*>(arg);
  run_guarded("the configuration thread", *fn);
  return 0;
}
}  // namespace

Status run_with_stack(std::size_t stack_bytes, std::move_only_function<void()> fn) {
  // Reserve (not commit) the full stack so deep construction cannot overflow.
  UniqueHandle thread(CreateThread(
      nullptr, stack_bytes, &trampoline, &fn, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return std::unexpected("CreateThread failed");
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace hx
