/*
 * Runs video capture on a thread held in a single slot. launch and stop swap the slot's content
 * under the mutex and deal with the old thread after releasing it. Stopping is cooperative: the
 * body has to poll the flag it receives.
 */
#include "capture_video/active_capture.h"

#include <fmt/format.h>

#include <system_error>

#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"

namespace hx {

ActiveCapture::~ActiveCapture() { (void)stop(); }

Status ActiveCapture::launch(std::string_view thread_name, std::function<void(const std::atomic<bool>& stop)> body) {
  auto control = std::make_shared<ShareControl>();
  std::jthread thread;
  try {
    // The thread holds its own reference to the control block, so both flags outlive the slot's
    // record once the thread is detached.
    thread = std::jthread([control, body = std::move(body), name = std::string(thread_name)] {
      run_guarded(name, [&] {
        set_current_thread_name(name);
        body(control->stop);
      });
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
    previous = std::exchange(running_, Running{std::move(control), std::move(thread)});
  }
  if (previous) {
    previous->control->stop.store(true);
    // Without the detach, the jthread destructor would join and block this launch until the old
    // body ended.
    previous->thread.detach();
  }
  return {};
}

bool ActiveCapture::stop() {
  std::optional<Running> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(running_, std::nullopt);
  }
  if (!taken) return false;

  taken->control->stop.store(true);
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  while (!taken->control->finished.load()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log_line("[capture-video] поток захвата не завершился за 2 с — отпускаем его");
      taken->thread.detach();
      return true;
    }
    std::this_thread::sleep_for(poll_);
  }
  // The finished flag is the thread's last step, so this join returns almost at once.
  taken->thread.join();
  return true;
}

ActiveCapture& active_video_capture() {
  // Never destroyed: quitting stops the share through the registered stop
  // while the log still exists; a destructor at exit would wait again.
  static ActiveCapture& slot = *new ActiveCapture();
  return slot;
}

}  // namespace hx
