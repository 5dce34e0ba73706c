#pragma once

// The one running audio capture (one application's sound or the system mix)
// on its `hx-process-audio` thread: a start stops the running capture first,
// a stop waits a bounded time and keeps a thread that is late in a list of
// leftovers that later starts and stops join once it has ended.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "process_audio/audio_stream.h"

namespace hx {

enum class AudioCaptureMode { kProcess, kSystem };

inline constexpr std::chrono::milliseconds kAudioStopBound{2000};

// Shared by the slot and the capture thread.
class AudioCaptureControl {
 public:
  // Read by the capture loops before every wait and every packet.
  bool running() const { return running_.load(); }
  // Clears the running flag, then wakes the thread's wait.
  void stop();
  // The thread installs how to wake its wait, and clears it before the
  // object it wakes ends; a stop already given wakes at once.
  void set_waker(std::function<void()> waker);
  // The thread's very last step.
  void mark_done();
  bool wait_done(std::chrono::milliseconds bound);
  bool done();

 private:
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::condition_variable done_changed_;
  std::function<void()> waker_;
  bool stop_given_ = false;
  bool done_ = false;
};

struct AudioCaptureRequest {
  AudioCaptureMode mode = AudioCaptureMode::kProcess;
  std::uint32_t pid = 0;  // process mode only
  std::shared_ptr<AudioSink> sink;
};

// "система+исключение" or "pid=<pid>".
std::string audio_capture_label(AudioCaptureMode mode, std::uint32_t pid);

class AudioCaptureSlot {
 public:
  // Runs one capture on the capture thread until the control says stop;
  // the error is the capture's own text.
  using Runner = std::function<Status(const AudioCaptureRequest&, AudioCaptureControl&)>;

  explicit AudioCaptureSlot(Runner runner, std::chrono::milliseconds stop_bound = kAudioStopBound)
      : runner_(std::move(runner)), stop_bound_(stop_bound) {}

  // Stops the running capture (waiting up to the bound), then starts the
  // thread. The error is the thread's creation failure.
  Status start(AudioCaptureRequest request);
  // Whether a capture was running.
  bool stop();
  std::size_t leftover_count();

 private:
  struct Running {
    std::shared_ptr<AudioCaptureControl> control;
    std::jthread thread;
  };
  void join_finished_leftovers();

  Runner runner_;
  std::chrono::milliseconds stop_bound_;
  std::mutex mutex_;
  std::optional<Running> running_;
  std::mutex leftovers_mutex_;
  std::vector<Running> leftovers_;
};

// The process's slot, running the platform's capture.
AudioCaptureSlot& active_audio_capture();

// The commands' bodies.
Status start_process_capture(std::uint32_t pid, std::shared_ptr<Channel> channel);
Status start_system_capture(std::shared_ptr<Channel> channel);
bool stop_audio_capture();

}  // namespace hx
