#pragma once

// When the capture self-test's recording begins and ends. A sound server
// can hand a new stream its first sound well after the stream connected: a
// PulseAudio sink that nobody asked for a short latency renders up to two
// seconds ahead, and a monitor stream only gets what is rendered after it
// joined, so the sound already rendered never reaches it. Counted from the
// request, such a window would hold a second and a half of the sound it
// says it recorded. The window therefore opens at the first sound the
// capture delivers (or, when none comes, once a new stream's first sound
// would have come), closes `seconds` later, and the recording keeps exactly
// `seconds` of sound.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>

namespace hx {

// The longest a sound server keeps a new stream waiting for its first sound
// (a sink's rendering ahead is at most two seconds by default).
inline constexpr std::chrono::milliseconds kFirstSoundBound{2500};
// How long a closed window waits for the last of its sound to arrive.
inline constexpr std::chrono::milliseconds kLastSoundGrace{500};

class RecordingWindow {
 public:
  using Clock = std::chrono::steady_clock;

  // `samples`: how many interleaved stereo samples make the window full.
  RecordingWindow(std::chrono::milliseconds length, std::size_t samples,
                  std::chrono::milliseconds first_sound_bound = kFirstSoundBound,
                  std::chrono::milliseconds last_sound_grace = kLastSoundGrace);

  std::size_t wanted_samples() const { return wanted_; }

  // The capture thread's deliveries: the samples collected so far.
  void collected(std::size_t samples);
  // Nothing more will come.
  void capture_ended();

  // Blocks until the window is over (or `stop` is requested): the window's
  // length after it opened, then, while sound is still arriving, until it
  // is full or the grace has passed.
  void wait_until_over(std::stop_token stop);

  // When the window opened, once it has.
  std::optional<Clock::time_point> opened_at();

 private:
  std::chrono::milliseconds length_;
  std::size_t wanted_;
  std::chrono::milliseconds first_sound_bound_;
  std::chrono::milliseconds last_sound_grace_;
  Clock::time_point requested_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<Clock::time_point> first_sound_;
  std::optional<Clock::time_point> opened_;
  std::size_t collected_ = 0;
  bool ended_ = false;
};

}  // namespace hx
