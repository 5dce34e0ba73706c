/*
 * Runs a callable on a new pthread with a chosen stack size and blocks the caller until it ends.
 */
#include <pthread.h>

#include <memory>

#include "app/startup.h"
#include "core/guard.h"

namespace hx {

namespace {
void* trampoline(void* arg) {
  auto* fn = static_cast<std::move_only_function<void()>*>(arg);
  run_guarded("the configuration thread", *fn);
  return nullptr;
}
}  // namespace

Status run_with_stack(std::size_t stack_bytes, std::move_only_function<void()> fn) {
  // std::thread cannot choose its stack size, hence pthreads directly.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected("pthread_attr_init failed");
  const int size_rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // A rejected stack size skips creation and becomes rc, so both failures leave through one path
  // after the attributes are destroyed.
  const int rc = size_rc == 0 ? pthread_create(&thread, &attr, &trampoline, &fn) : size_rc;
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected("pthread_create failed");
  // The thread uses fn through a pointer into this frame.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace hx
