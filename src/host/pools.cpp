/*
 * Runs queued jobs on worker threads that all share one mutex, one queue and one condition
 * variable. submit() queues a job and may add a thread, worker_loop() takes jobs in order and runs
 * them unlocked, and shutdown() takes the queue and threads away before cancelling and joining.
 */
#include "host/pools.h"

#include <fmt/format.h>

#include <system_error>

#include "core/thread_name.h"
#include "core/crash.h"
#include "core/guard.h"

namespace hx {

WorkerPool::WorkerPool(Options options) : options_(std::move(options)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) spawn_locked();
}

WorkerPool::~WorkerPool() { shutdown(); }

// The caller holds mutex_, so a new worker waits at the top of its loop until the caller lets go.
void WorkerPool::spawn_locked() {
  try {
    threads_.emplace_back([this] {
      set_current_thread_name(options_.thread_name);
      worker_loop();
    });
  } catch (const std::system_error& e) {
    fatal(fmt::format("OS can't spawn worker thread: {}", e.what()));
  }
}

void WorkerPool::submit(PoolJob job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // The cancel callback runs unlocked, so it can submit again without deadlocking.
    lock.unlock();
    if (job.cancel) run_guarded("a cancelled job's answer", [&] { job.cancel(kJobCancelledText); });
    return;
  }
  queue_.push_back(std::move(job));
  // With one idle worker and two queued jobs, 1 < 2 starts another thread, unless the pool is at
  // its cap.
  if (idle_ < queue_.size() && threads_.size() < options_.max_threads) spawn_locked();
  wake_.notify_one();
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping with nothing left
    PoolJob job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_guarded("a worker pool job", [&] { job.run(); });
    lock.lock();
  }
}

void WorkerPool::shutdown() {
  std::deque<PoolJob> cancelled;
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    cancelled.swap(queue_);
    // Joining must happen without the lock, because each worker needs it to leave its loop.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& job : cancelled) {
    if (job.cancel) run_guarded("a cancelled job's answer", [&] { job.cancel(kJobCancelledText); });
  }
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // a job that shuts its own pool down cannot join itself
    } else if (t.joinable()) {
      t.join();
    }
  }
}

}  // namespace hx
