/*
 * Runs posted work from the GLib main loop in posting order, one batch per idle wake-up.
 */
#include "platform/gtk/main_queue.h"

#include <glib.h>

#include "core/guard.h"

namespace hx::gtk {

MainQueue::~MainQueue() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void MainQueue::post(std::move_only_function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* self) {
  auto* q = static_cast<MainQueue*>(self);
  std::deque<std::move_only_function<void()>> batch;
  {
    // Tasks run after this lock is released, so they may call post themselves; with source_
    // already 0, that schedules a fresh wake-up.
    std::lock_guard lock(q->mutex_);
    batch.swap(q->queue_);
    q->source_ = 0;
  }
  for (auto& fn : batch) run_guarded("queued main-thread work", fn);
  return G_SOURCE_REMOVE;
}

}  // namespace hx::gtk
