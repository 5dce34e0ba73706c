#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hx {

// The pool's text for a job that never ran because the host shut down.
inline constexpr const char* kJobCancelledText = "task was cancelled";

// A job with its completion: `run` does the work on a pool thread; when the
// pool shuts down before running it, `cancel` gets the pool's description.
struct PoolJob {
  std::move_only_function<void()> run;
  std::move_only_function<void(const std::string&)> cancel;
};

// Worker threads fed from one queue. The task pool starts its threads
// eagerly; the blocking pool starts a thread whenever a job would otherwise
// wait, up to its cap, since blocking jobs hold their thread for long.
class WorkerPool {
 public:
  struct Options {
    std::string thread_name;   // "hx-task" / "hx-blocking"
    std::size_t min_threads;   // started eagerly
    std::size_t max_threads;   // grown on demand
  };

  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the job. A pool that needs a thread and cannot start one ends the
  // process through the fatal path with "OS can't spawn worker thread: {}".
  void submit(PoolJob job);

  // Cancels every job still queued, then joins the threads (running jobs
  // finish first). Later submissions are cancelled at once.
  void shutdown();

 private:
  void worker_loop();
  void spawn_locked();

  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PoolJob> queue_;
  std::vector<std::jthread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace hx
