/*
 * Runs a video share on its own thread and gets rid of that thread in bounded time, even when it
 * does not react. A launch puts the thread into the slot; a stop takes it out, raises its stop
 * flag and polls its finished flag. A thread that misses the bound goes to the leftovers, which
 * later launches and stops join once finished. At the end of the process, threads still running
 * are abandoned and detached, and their next pass parks them for good.
 */
#include "capture_video/active_capture.h"

#include <fmt/format.h>

#include <system_error>

#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"

namespace hx {

namespace {

void log_let_go() { log_line("[capture-video] поток захвата не завершился за 2 с — отпускаем его"); }

}  // namespace

// Never returns, so nothing after the pass runs and the thread's stack is not unwound.
void ShareControl::park() const {
  parked_.store(true);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

ShareControl::Pass::Pass(const ShareControl& control) : control_(control) {
  if (control_.abandoned_.load()) control_.park();
  // The order matters: abandon() sets its flag and then reads the count, while this counts and
  // then reads the flag. With sequentially consistent atomics at least one side sees the other.
  control_.passes_.fetch_add(1);
  // Abandoned between the look and the count: the process may already be
  // past its wait for passes, so this one must not go on either.
  if (control_.abandoned_.load()) {
    // Undone by hand, since park() never returns and the destructor will not run; otherwise
    // abandon() would wait its whole bound for this thread.
    control_.passes_.fetch_sub(1);
    control_.park();
  }
}

ShareControl::Pass::~Pass() { control_.passes_.fetch_sub(1); }

bool ShareControl::abandon(std::chrono::milliseconds bound) {
  abandoned_.store(true);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (passes_.load() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ActiveCapture::~ActiveCapture() { (void)end(); }

void ActiveCapture::join_finished_leftovers() {
  std::vector<Running> finished;
  {
    std::lock_guard lock(leftovers_mutex_);
    for (auto it = leftovers_.begin(); it != leftovers_.end();) {
      if (it->control->finished.load()) {
        finished.push_back(std::move(*it));
        it = leftovers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock; each has marked its very last step.
  for (Running& entry : finished) entry.thread.join();
}

std::size_t ActiveCapture::leftover_count() {
  std::lock_guard lock(leftovers_mutex_);
  return leftovers_.size();
}

bool ActiveCapture::join_by(Running& running, std::chrono::steady_clock::time_point deadline) {
  // The flag is read before the time, so a thread that has already finished is joined even after
  // the deadline.
  while (!running.control->finished.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll_);
  }
  running.thread.join();
  return true;
}

Status ActiveCapture::launch(std::string_view thread_name, Body body) {
  join_finished_leftovers();
  auto control = std::make_shared<ShareControl>();
  std::jthread thread;
  try {
    thread = std::jthread([control, body = std::move(body), name = std::string(thread_name)] {
      run_guarded(name, [&] {
        set_current_thread_name(name);
        body(*control);
      });
      // Stands after the guarded call, so a body ended by an exception the guard catches is still
      // marked.
      control->finished.store(true);
    });
  } catch (const std::system_error& e) {
    std::string message = fmt::format("не удалось запустить поток захвата видео: {}", e.what());
    log_line(fmt::format("[capture-video] {}", message));
    return std::unexpected(std::move(message));
  }

  std::optional<Running> previous;
  {
    std::lock_guard lock(mutex_);
    // The slot changes only once the new thread exists, so a failed start leaves the running share
    // alone.
    previous = std::exchange(running_, Running{std::move(control), std::move(thread)});
  }
  if (previous) {
    previous->control->stop.store(true);
    std::lock_guard lock(leftovers_mutex_);
    // Moved, not dropped: destroying a joinable jthread joins it, which would block this launch.
    leftovers_.push_back(std::move(*previous));
  }
  return {};
}

bool ActiveCapture::stop() {
  join_finished_leftovers();
  std::optional<Running> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(running_, std::nullopt);
  }
  if (!taken) return false;

  taken->control->stop.store(true);
  if (!join_by(*taken, std::chrono::steady_clock::now() + wait_)) {
    log_let_go();
    std::lock_guard lock(leftovers_mutex_);
    leftovers_.push_back(std::move(*taken));
  }
  return true;
}

std::size_t ActiveCapture::end() {
  // One deadline covers the running share and the leftovers. Each abandoned thread can add up to
  // 200 ms, so three of them take about 2.6 s with the default wait.
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  std::optional<Running> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(running_, std::nullopt);
  }
  std::vector<Running> waiting;
  if (taken) {
    taken->control->stop.store(true);
    if (!join_by(*taken, deadline)) {
      log_let_go();
      waiting.push_back(std::move(*taken));
    }
  }
  {
    std::lock_guard lock(leftovers_mutex_);
    for (Running& entry : leftovers_) waiting.push_back(std::move(entry));
    leftovers_.clear();
  }
  std::size_t abandoned = 0;
  for (Running& entry : waiting) {
    if (entry.thread.joinable() && join_by(entry, deadline)) continue;
    // A thread inside a pass is let finish that one step, briefly; it
    // parks at its next.
    (void)entry.control->abandon(std::chrono::milliseconds(200));
    // Without this the jthread's destructor would join and hang the exit. The thread's closure
    // holds its own shared_ptr to the control, so the flags outlive this entry.
    entry.thread.detach();
    ++abandoned;
  }
  if (abandoned > 0) {
    log_line(fmt::format("[capture-video] при выходе оставлено потоков захвата, не завершившихся за 2 с: {} — они "
                         "остановлены на месте и ничего больше не трогают",
                         abandoned));
  }
  return abandoned;
}

ActiveCapture& active_video_capture() {
  // Never destroyed: quitting ends the shares through the registered end
  // while the log still exists; a destructor at exit would wait again.
  static ActiveCapture& slot = *new ActiveCapture();
  return slot;
}

}  // namespace hx
