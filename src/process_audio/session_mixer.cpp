/*
 * Queues samples per source and sums the fronts of the queues into one reused block. A delivery
 * through push or push_silence stamps its source with the caller's time, and mix waits only for
 * sources whose stamp is recent enough. The result stays in mix_ for block() until the next mix
 * call overwrites it. There is no locking, so deliveries, mixing and changes to the source list
 * must not overlap.
 */
#include "process_audio/session_mixer.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"

namespace hx {

namespace {

constexpr std::size_t kBlockSamples = kMixBlockFrames * kMixChannels;

// Whole milliseconds since the last delivery, as the rule counts them.
bool is_playing(const MixSource& source, MixClock::time_point now) {
  // The cast drops the fraction: 999.9 ms counts as 999 and still plays, 1000 ms does not.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - source.last_data) <= kMixPlayingWindow;
}

}  // namespace

SessionMixer::SessionMixer(std::size_t max_sources, bool mix_log)
    : max_sources_(max_sources), mix_log_(mix_log), mix_(kBlockSamples, 0.0F), work_(kBlockSamples, 0.0F) {}

MixSource* SessionMixer::find(std::uint64_t key) {
  auto it = std::find_if(sources_.begin(), sources_.end(), [key](const MixSource& s) { return s.key == key; });
  return it == sources_.end() ? nullptr : &*it;
}

bool SessionMixer::contains(std::uint64_t key) const {
  return std::any_of(sources_.begin(), sources_.end(), [key](const MixSource& s) { return s.key == key; });
}

bool SessionMixer::add(std::uint64_t key, std::string name, std::uint32_t pid, MixClock::time_point now) {
  if (full() || contains(key)) return false;
  MixSource source;
  source.key = key;
  source.name = std::move(name);
  source.pid = pid;
  // The stamp makes a source with an empty queue count as playing, so mix answers kStarved until
  // it delivers or its window runs out.
  source.last_data = now;
  sources_.push_back(std::move(source));
  return true;
}

std::optional<MixSource> SessionMixer::remove(std::uint64_t key) {
  auto it = std::find_if(sources_.begin(), sources_.end(), [key](const MixSource& s) { return s.key == key; });
  if (it == sources_.end()) return std::nullopt;
  // Moved out before the erase, which shifts the later sources down and keeps their order.
  MixSource removed = std::move(*it);
  sources_.erase(it);
  return removed;
}

void SessionMixer::note_delivery(MixSource& source, std::size_t frames, MixClock::time_point now) {
  // An empty delivery must not renew the stamp, or a source without data would hold the mix back.
  if (frames == 0) return;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - source.frames_given;
  source.frames_given += std::min<std::uint64_t>(frames, room);
  source.last_data = now;
  // The cap is even and queues hold whole frames, so trimming keeps left and right in place:
  // 192960 samples lose the first 960.
  if (source.queue.size() > kMixQueueCapSamples) {
    source.queue.erase(source.queue.begin(),
                       source.queue.begin() + static_cast<std::ptrdiff_t>(source.queue.size() - kMixQueueCapSamples));
  }
}

void SessionMixer::push(std::uint64_t key, std::span<const float> samples, MixClock::time_point now) {
  MixSource* source = find(key);
  if (source == nullptr) return;
  const std::size_t frames = samples.size() / kMixChannels;
  // Five samples make two frames, so four are queued.
  source->queue.insert(source->queue.end(), samples.begin(),
                       samples.begin() + static_cast<std::ptrdiff_t>(frames * kMixChannels));
  note_delivery(*source, frames, now);
}

void SessionMixer::push_silence(std::uint64_t key, std::size_t frames, MixClock::time_point now) {
  MixSource* source = find(key);
  if (source == nullptr) return;
  source->queue.insert(source->queue.end(), frames * kMixChannels, 0.0F);
  note_delivery(*source, frames, now);
}

// The pointers lead into sources_ and are good only until the next add or remove.
std::vector<const MixSource*> SessionMixer::playing(MixClock::time_point now) const {
  std::vector<const MixSource*> result;
  for (const MixSource& source : sources_) {
    if (is_playing(source, now)) result.push_back(&source);
  }
  return result;
}

MixOutcome SessionMixer::mix(MixClock::time_point now) {
  // Cleared first, so block() is empty after kIdle or kStarved.
  block_samples_ = 0;
  std::vector<MixSource*> live;
  for (MixSource& source : sources_) {
    if (is_playing(source, now)) live.push_back(&source);
  }
  if (live.empty()) return MixOutcome::kIdle;

  if (!sound_started_) {
    sound_started_ = true;
    if (mix_log_) {
      std::string labels;
      for (const MixSource* source : live) {
        if (!labels.empty()) labels += ", ";
        labels += fmt::format("{}:{}", source->pid, log_text(source->name));
      }
      log_line(fmt::format("[process-audio] MIX_SESSIONS: звук пошёл, играющих источников {} [{}]", live.size(),
                           labels));
    }
  }

  // The shortest live queue sets the length: 960 and 300 samples give 150 frames, and the first
  // keeps 660 samples for later.
  std::size_t frames = std::numeric_limits<std::size_t>::max();
  for (const MixSource* source : live) frames = std::min(frames, source->queue.size() / kMixChannels);
  if (frames == 0) return MixOutcome::kStarved;
  frames = std::min(frames, kMixBlockFrames);
  const std::size_t samples = frames * kMixChannels;

  std::fill_n(mix_.begin(), samples, 0.0F);
  // Sources at 0.8, 0.5 and -0.6 in this order give 0.4, because the sum is cut to 1.0 midway;
  // with -0.6 second they give 0.7.
  for (MixSource* source : live) {
    std::deque<float>& queue = source->queue;
    const std::size_t taken = std::min(samples, queue.size());
    std::copy_n(queue.begin(), taken, work_.begin());
    std::fill(work_.begin() + static_cast<std::ptrdiff_t>(taken), work_.begin() + static_cast<std::ptrdiff_t>(samples),
              0.0F);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    // Clamped after each source: the order of the sources can matter when
    // the sum leaves the range.
    for (std::size_t i = 0; i < samples; ++i) mix_[i] = std::clamp(mix_[i] + work_[i], -1.0F, 1.0F);
  }
  block_samples_ = samples;
  frames_mixed_ += frames;
  return MixOutcome::kBlock;
}

}  // namespace hx
