/*
 * Runs audio captures on threads of their own and starts, stops and joins those threads. A start
 * wraps the page's channel in a sink and goes to the slot, which first stops the capture it holds
 * and then launches a thread that calls the runner; for the system mix the runner reports the
 * sessions before it captures. Slot and thread share a control object: the slot clears its running
 * flag and calls its waker, and the thread marks it done after the runner. A thread that misses
 * the stop bound moves to the leftovers, where a later start or stop joins it.
 */
#include "process_audio/audio_capture.h"

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/guard.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/thread_name.h"
#include "process_audio/audio_capture_platform.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/query_stop.h"

namespace hx {

namespace {

constexpr const char* kThreadName = "hx-process-audio";

// The message carries names other programs chose (stream names, paths).
void log_audio(std::string_view message) {
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

}  // namespace

// The flag is cleared before the waker is called, so a thread that wakes finds running() false and
// does not go back to waiting. The waker runs with the mutex held and so must not call set_waker,
// mark_done, done or wait_done on this control: the mutex is not recursive.
void AudioCaptureControl::stop() {
  running_.store(false);
  std::lock_guard lock(mutex_);
  stop_given_ = true;
  if (waker_) waker_();
}

void AudioCaptureControl::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
  // Covers a stop that came before the thread had anything to wake. Without this call the thread
  // could enter its first wait with nobody left to end it.
  if (stop_given_ && waker_) waker_();
}

void AudioCaptureControl::mark_done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    // Cleared under the same mutex that stop() holds while calling it, so a later stop cannot call
    // into an object the thread has already released.
    waker_ = nullptr;
  }
  done_changed_.notify_all();
}

bool AudioCaptureControl::wait_done(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The predicate makes a spurious wake-up harmless and returns at once when the thread finished
  // before the wait began. False means the bound passed without mark_done().
  return done_changed_.wait_for(lock, bound, [this] { return done_; });
}

bool AudioCaptureControl::done() {
  std::lock_guard lock(mutex_);
  return done_;
}

std::string audio_capture_label(AudioCaptureMode mode, std::uint32_t pid) {
  return mode == AudioCaptureMode::kSystem ? std::string("система+исключение") : fmt::format("pid={}", pid);
}

void AudioCaptureSlot::join_finished_leftovers() {
  std::vector<Running> finished;
  {
    std::lock_guard lock(leftovers_mutex_);
    for (auto it = leftovers_.begin(); it != leftovers_.end();) {
      if (it->control->done()) {
        // The entry is moved out before the erase, so the element that erase overwrites no longer
        // owns a thread. A std::jthread that still did would be joined right there, under the
        // lock.
        finished.push_back(std::move(*it));
        it = leftovers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock; each has signalled its very last step.
  for (Running& entry : finished) entry.thread.join();
}

std::size_t AudioCaptureSlot::leftover_count() {
  std::lock_guard lock(leftovers_mutex_);
  return leftovers_.size();
}

bool AudioCaptureSlot::stop() {
  join_finished_leftovers();
  std::optional<Running> taken;
  {
    std::lock_guard lock(mutex_);
    // Taking the capture out under the lock gives it to one caller: a second stop at the same
    // moment finds nothing and returns false. The wait below then runs without holding the mutex.
    taken = std::exchange(running_, std::nullopt);
  }
  if (!taken) return false;

  log_audio("stop_capture: останавливаем захват");
  taken->control->stop();
  if (!taken->control->wait_done(stop_bound_)) {
    log_audio(fmt::format("stop_capture: поток захвата не завершился за {} мс, оставляем его до выхода",
                          stop_bound_.count()));
    std::lock_guard lock(leftovers_mutex_);
    // The thread has to move to the list here. If `taken` went out of scope still owning it, the
    // std::jthread destructor would join and the bound would mean nothing.
    leftovers_.push_back(std::move(*taken));
    return true;
  }
  taken->thread.join();
  log_audio("stop_capture: поток захвата завершён");
  return true;
}

Status AudioCaptureSlot::start(AudioCaptureRequest request) {
  (void)stop();
  // Built before the request is moved into the thread's lambda, and copied into it, because both
  // sides log it.
  const std::string label = audio_capture_label(request.mode, request.pid);
  auto control = std::make_shared<AudioCaptureControl>();
  std::jthread thread;
  try {
    // The lambda owns copies of the control and the runner and does not touch the slot, so a late
    // thread can go on as a leftover while a new capture runs with its own control.
    thread = std::jthread([control, request = std::move(request), runner = runner_, label] {
      run_guarded(kThreadName, [&] {
        set_current_thread_name(kThreadName);
        Status result = runner(request, *control);
        if (!result) {
          log_audio(fmt::format("захват {} остановлен: {}", label, result.error()));
          request.sink->send_error(result.error());
        }
      });
      // Placed after the guarded run, so whoever sees done() knows the runner has returned and a
      // join will be short.
      control->mark_done();
    });
  } catch (const std::system_error& e) {
    std::string message = fmt::format("не удалось запустить поток захвата звука: {}", e.what());
    log_audio(fmt::format("start_capture: {}", message));
    return std::unexpected(std::move(message));
  }
  {
    std::lock_guard lock(mutex_);
    running_ = Running{std::move(control), std::move(thread)};
  }
  log_audio(fmt::format("start_capture: поток захвата создан для {}", label));
  log_audio("start_capture: лог захвата работает (маркер)");
  return {};
}

namespace {

// The system capture's look at the shell's tree and the sessions first: the
// session list waits on the sound server (up to its time-out when the server
// accepts and never answers), so it runs here on the capture thread and the
// main thread that answers the page never waits for it.
void report_system_capture_request() {
  // One reading of the tree serves both reports, so their PID counts agree.
  const ProcessTree tree = own_process_tree();
  report_tree_exclusion(tree);
  const std::vector<AudioSession> sessions = report_system_sessions(tree.own_pid, tree.pids.size());
  log_audio(fmt::format("start_system_capture: запрос системного звука с исключением нашего дерева ({} PID)",
                        tree.pids.size()));
  const std::vector<AudioSession> leaked = leaked_webview2_sessions(sessions);
  if (!leaked.empty()) {
    std::vector<std::uint32_t> pids;
    for (const AudioSession& session : leaked) pids.push_back(session.pid);
    log_audio(fmt::format(
        "ВНИМАНИЕ: исключение дерева НЕ покрывает {} аудиосессий {} [{}] — их звук попадёт в трансляцию (лечится "
        "захватом остальных сессий по INCLUDE и сведением их в оболочке; замер показывает команда "
        "diagnose_system_capture)",
        leaked.size(), kBrowserEngineName, fmt::join(pids, ", ")));
  }
}

Status run_requested_capture(const AudioCaptureRequest& request, AudioCaptureControl& control) {
  if (request.mode == AudioCaptureMode::kSystem) {
    {
      // The inner braces end this scope before the capture itself starts, so it covers just the
      // listing.
      QueryStopScope stoppable(control);
      report_system_capture_request();
    }
    // Stopped while the sessions were listed: nothing more goes to the page.
    if (!control.running()) return {};
  }
  return run_audio_capture(request, control);
}

}  // namespace

AudioCaptureSlot& active_audio_capture() {
  // Never destroyed: quitting stops the capture through the registered stop
  // while the log still exists.
  static AudioCaptureSlot& slot = *new AudioCaptureSlot(run_requested_capture);
  return slot;
}

Status start_process_capture(std::uint32_t pid, std::shared_ptr<Channel> channel) {
  // Rejected before the slot is touched, so a capture that is already running continues.
  if (pid == 0) return std::unexpected(std::string("не выбран процесс для захвата звука"));
  log_audio(fmt::format("start_capture: запрос захвата pid={}", pid));
  return active_audio_capture().start(
      {AudioCaptureMode::kProcess, pid, std::make_shared<ChannelAudioSink>(std::move(channel))});
}

Status start_system_capture(std::shared_ptr<Channel> channel) {
  return active_audio_capture().start(
      {AudioCaptureMode::kSystem, 0, std::make_shared<ChannelAudioSink>(std::move(channel))});
}

bool stop_audio_capture() { return active_audio_capture().stop(); }

}  // namespace hx
