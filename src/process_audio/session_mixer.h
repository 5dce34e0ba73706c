#pragma once

// The sum of several captured sources into one 48 kHz stereo float stream.
// Sources deliver at their own pace; a block leaves as soon as every source
// that counts as playing has data for it, so the output follows the slowest
// of them. The caller passes the time, so the rules run on a fake clock in
// tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hx {

using MixClock = std::chrono::steady_clock;

inline constexpr std::size_t kMaxMixSources = 12;
inline constexpr std::size_t kMixChannels = 2;
inline constexpr std::size_t kMixBlockFrames = 480;  // 10 ms
inline constexpr std::size_t kMixQueueCapSamples = 192000;  // 2 s
// A source without data for longer stops holding the mix back.
inline constexpr std::chrono::milliseconds kMixPlayingWindow{999};

struct MixSource {
  std::uint64_t key = 0;  // the platform's handle for the source
  std::string name;
  std::uint32_t pid = 0;
  std::deque<float> queue;  // interleaved stereo samples not yet mixed
  MixClock::time_point last_data;
  std::uint64_t frames_given = 0;  // saturating
};

enum class MixOutcome {
  kIdle,     // nothing plays: wait
  kStarved,  // a playing source has no data yet: wait
  kBlock,    // block() holds the next mixed samples
};

class SessionMixer {
 public:
  // `mix_log`: whether the mix writes its "sound started" line (the system
  // mix does; one application's capture does not).
  explicit SessionMixer(std::size_t max_sources = kMaxMixSources, bool mix_log = true);

  bool contains(std::uint64_t key) const;
  std::size_t size() const { return sources_.size(); }
  bool full() const { return sources_.size() >= max_sources_; }
  const std::vector<MixSource>& sources() const { return sources_; }

  // A new source counts as playing for its first second. False when the
  // mixer is full or holds the key already.
  bool add(std::uint64_t key, std::string name, std::uint32_t pid, MixClock::time_point now);
  // The removed source (for its log line), or nothing.
  std::optional<MixSource> remove(std::uint64_t key);

  // Interleaved stereo samples (an odd last sample is dropped); silence
  // keeps the source's timeline continuous. Unknown keys are ignored. The
  // oldest samples go beyond the queue cap.
  void push(std::uint64_t key, std::span<const float> samples, MixClock::time_point now);
  void push_silence(std::uint64_t key, std::size_t frames, MixClock::time_point now);

  std::vector<const MixSource*> playing(MixClock::time_point now) const;

  // Mixes at most one block of 480 frames.
  MixOutcome mix(MixClock::time_point now);
  std::span<const float> block() const { return {mix_.data(), block_samples_}; }
  std::uint64_t frames_mixed() const { return frames_mixed_; }

 private:
  MixSource* find(std::uint64_t key);
  void note_delivery(MixSource& source, std::size_t frames, MixClock::time_point now);

  std::size_t max_sources_;
  bool mix_log_;
  bool sound_started_ = false;
  std::vector<MixSource> sources_;
  std::vector<float> mix_;
  std::vector<float> work_;
  std::size_t block_samples_ = 0;
  std::uint64_t frames_mixed_ = 0;
};

}  // namespace hx
