#include "process_audio/pulse_taps_linux.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <unordered_map>

#include "core/guard.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/process_tree.h"
#include "process_audio/pulse_pids_linux.h"

namespace hx::pulse {

namespace {

constexpr const char* kConnectStep = "не удалось подключиться к звуковому серверу PulseAudio";
constexpr auto kWaitBound = std::chrono::milliseconds(200);
constexpr auto kListingPeriod = std::chrono::seconds(2);
// About 10 ms of the capture format per read: the server's fragment size,
// so data arrives in small packets instead of the default two seconds.
constexpr std::uint32_t kFragmentBytes = 480 * 8;
// The keeper's place among the taps: no sink input has this index.
constexpr std::uint32_t kKeeperKey = PA_INVALID_INDEX;

bool context_over(pa_context_state_t state) { return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED; }

struct StreamTraits {
  using Handle = pa_stream*;
  static constexpr pa_stream* invalid() noexcept { return nullptr; }
  static void close(pa_stream* stream) noexcept {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
using Stream = Scoped<StreamTraits>;

}  // namespace

struct TapSet::Tap {
  TapSet* owner = nullptr;
  SinkInput input;
  Stream stream;
  bool dead = false;  // the server ended the stream (its sink input left)

  // A record stream in 48 kHz stereo float with small fragments: nothing
  // on success, else the failed step.
  static const char* connect(TapSet& set, Tap& tap, const char* source, pa_stream_flags_t flags);
  // A sink with no client asking for a short latency renders up to its
  // whole buffer ahead (two seconds on a null sink), and a monitor stream
  // only gets what is rendered after it connects: a player that starts
  // during the capture would be heard that much late. A small-fragment
  // stream on the default sink's monitor, held for the whole capture, keeps
  // the sink rendering a few milliseconds ahead. Its data goes to a key the
  // mixer does not know, which drops it; without it the capture still works.
  static void keep_sink_prompt(TapSet& set);
};

struct TapSet::Listing {
  TapSet* owner = nullptr;
  std::unordered_map<std::uint32_t, std::uint32_t> monitor_of_sink;
  std::unordered_map<std::uint32_t, std::optional<ReportedProcess>> client_process;
  struct Entry {
    std::uint32_t index = 0;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::uint32_t client = PA_INVALID_INDEX;
    std::optional<ReportedProcess> reported;
  };
  std::vector<Entry> inputs;
  bool failed = false;
};

TapSet::TapSet(AudioCaptureControl& control, SessionMixer& mixer, Chooser chooser, Observer observer, StepWords words)
    : control_(control), mixer_(mixer), chooser_(std::move(chooser)), observer_(std::move(observer)), words_(words) {}

TapSet::~TapSet() {
  control_.set_waker(nullptr);
  for (auto& [index, tap] : taps_) (void)mixer_.remove(index);
  taps_.clear();
}

std::expected<std::unique_ptr<TapSet>, std::string> TapSet::connect(AudioCaptureControl& control, SessionMixer& mixer,
                                                                    Chooser chooser, Observer observer,
                                                                    StepWords words) {
  std::unique_ptr<TapSet> set(new TapSet(control, mixer, std::move(chooser), std::move(observer), words));
  set->loop_ = MainLoop(pa_mainloop_new());
  if (!set->loop_) return std::unexpected(Query::error(kConnectStep, PA_ERR_INTERNAL));
  pa_mainloop* loop = set->loop_.get();
  control.set_waker([loop] { pa_mainloop_wakeup(loop); });

  set->context_ = Context(pa_context_new(pa_mainloop_get_api(loop), "halvex"));
  if (!set->context_) return std::unexpected(Query::error(kConnectStep, PA_ERR_INTERNAL));
  pa_context* context = set->context_.get();
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(Query::error(kConnectStep, pa_context_errno(context)));
  }
  const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!control.running()) return set;  // stopped while connecting
    if (context_over(pa_context_get_state(context))) {
      return std::unexpected(Query::error(kConnectStep, pa_context_errno(context)));
    }
    // A server that accepts the socket and then says nothing would hold an
    // unbounded wait here; the poll ends at the deadline (or at a stop's wake-up).
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(Query::error(kConnectStep, PA_ERR_TIMEOUT));
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0) {
      return std::unexpected(Query::error(kConnectStep, PA_ERR_INTERNAL));
    }
  }
  Tap::keep_sink_prompt(*set);
  pa_context_set_subscribe_callback(context, &TapSet::on_subscription, set.get());
  Operation subscribed(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
  if (!subscribed) return std::unexpected(Query::error(kConnectStep, pa_context_errno(context)));
  return set;
}

void TapSet::fail(std::string error) {
  if (failure_.empty()) failure_ = std::move(error);
}

void TapSet::on_subscription(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self) {
  // Any sink input that comes, goes or changes: look again (a listing in
  // flight is followed by one more).
  static_cast<TapSet*>(self)->listing_again_ = true;
}

void TapSet::start_listing() {
  listing_running_ = true;
  listing_again_ = false;
  next_listing_ = std::chrono::steady_clock::now() + kListingPeriod;
  auto* listing = new Listing{};
  listing->owner = this;
  pa_context* context = context_.get();
  // The server answers in order: sinks, clients, then the sink inputs,
  // whose end applies the whole listing.
  Operation sinks(pa_context_get_sink_info_list(
      context,
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        run_guarded("PulseAudio sink", [&] {
          if (eol == 0 && info != nullptr) static_cast<Listing*>(data)->monitor_of_sink[info->index] = info->monitor_source;
        });
      },
      listing));
  Operation clients(pa_context_get_client_info_list(
      context,
      [](pa_context*, const pa_client_info* info, int eol, void* data) {
        run_guarded("PulseAudio client", [&] {
          if (eol == 0 && info != nullptr) {
            static_cast<Listing*>(data)->client_process[info->index] = reported_process(info->proplist);
          }
        });
      },
      listing));
  Operation inputs(pa_context_get_sink_input_info_list(
      context,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        run_guarded("PulseAudio sink input", [&] {
          auto* into = static_cast<Listing*>(data);
          if (eol < 0) into->failed = true;
          if (eol == 0 && info != nullptr) {
            into->inputs.push_back({info->index, info->sink, info->client, reported_process(info->proplist)});
            return;
          }
          std::unique_ptr<Listing> owned(into);
          owned->owner->listing_running_ = false;
          owned->owner->apply_listing(*owned);
        });
      },
      listing));
  if (!inputs) {
    // Nothing will answer: the listing is ours to drop; the connection's
    // state tells the loop what went wrong.
    delete listing;
    listing_running_ = false;
  }
}

void TapSet::apply_listing(Listing& listing) {
  std::vector<SinkInput> all;
  // Told once per run of failures: the listing is asked again every two
  // seconds, and a line each time would fill the log for the whole share.
  if (listing.failed && !listing_failing_ && observer_.listing_failed) {
    observer_.listing_failed(Query::error("pa_context_get_sink_input_info_list", pa_context_errno(context_.get())));
  }
  listing_failing_ = listing.failed;
  if (!listing.failed) {
    PidResolver resolver;
    for (Listing::Entry& entry : listing.inputs) {
      SinkInput input;
      input.index = entry.index;
      if (auto it = listing.monitor_of_sink.find(entry.sink); it != listing.monitor_of_sink.end()) {
        input.monitor_source = it->second;
      }
      std::optional<ReportedProcess> reported = entry.reported;
      if (!reported) {
        if (auto it = listing.client_process.find(entry.client); it != listing.client_process.end()) {
          reported = it->second;
        }
      }
      if (reported) {
        input.pid = resolver.resolve(*reported);
        input.binary = reported->binary;
      }
      auto name = input.pid != 0 ? image_file_name(input.pid) : std::nullopt;
      input.name = name ? std::move(*name) : pid_placeholder_name(input.pid);
      all.push_back(std::move(input));
    }
  }
  const std::vector<SinkInput> chosen = chooser_(std::move(all));

  Tap::keep_sink_prompt(*this);
  std::vector<std::uint32_t> gone;
  std::vector<std::uint32_t> lost;
  for (const auto& [index, tap] : taps_) {
    if (index == kKeeperKey) continue;
    const bool kept = std::any_of(chosen.begin(), chosen.end(), [&](const SinkInput& c) { return c.index == index; });
    if (!kept) {
      gone.push_back(index);
    } else if (tap->dead) {
      lost.push_back(index);
    }
  }
  for (std::uint32_t index : gone) close_tap(index, observer_.removed);
  for (std::uint32_t index : lost) close_tap(index, observer_.lost);
  for (const SinkInput& input : chosen) {
    if (mixer_.full()) break;
    if (!taps_.contains(input.index)) open_tap(input);
  }
}

const char* TapSet::Tap::connect(TapSet& set, Tap& tap, const char* source, pa_stream_flags_t flags) {
  static constexpr pa_sample_spec kSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  tap.owner = &set;
  tap.stream = Stream(pa_stream_new(set.context_.get(), "halvex loopback", &kSpec, nullptr));
  if (!tap.stream) return "pa_stream_new";
  pa_stream* stream = tap.stream.get();
  if (tap.input.index != kKeeperKey && pa_stream_set_monitor_stream(stream, tap.input.index) < 0) {
    return "pa_stream_set_monitor_stream";
  }
  pa_stream_set_read_callback(stream, &TapSet::on_read, &tap);
  pa_stream_set_state_callback(stream, &TapSet::on_stream_state, &tap);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = kFragmentBytes;
  if (pa_stream_connect_record(stream, source, &attr, flags) < 0) return "pa_stream_connect_record";
  return nullptr;
}

void TapSet::Tap::keep_sink_prompt(TapSet& set) {
  if (auto it = set.taps_.find(kKeeperKey); it != set.taps_.end()) {
    if (!it->second->dead) return;
    set.taps_.erase(it);  // its sink went away: keep the new default instead
  }
  auto keeper = std::make_unique<Tap>();
  keeper->input.index = kKeeperKey;
  if (connect(set, *keeper, "@DEFAULT_MONITOR@", PA_STREAM_ADJUST_LATENCY) != nullptr) return;
  set.taps_.emplace(kKeeperKey, std::move(keeper));
}

void TapSet::open_tap(const SinkInput& input) {
  if (input.monitor_source == PA_INVALID_INDEX) {
    if (observer_.failed) {
      observer_.failed(input, Query::error(step("pa_stream_connect_record", words_.open), PA_ERR_NOENTITY));
    }
    return;
  }
  auto tap = std::make_unique<Tap>();
  tap->input = input;
  const std::string source = std::to_string(input.monitor_source);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (const char* failed = Tap::connect(*this, *tap, source.c_str(), flags)) {
    if (observer_.failed) {
      observer_.failed(input, Query::error(step(failed, words_.open), pa_context_errno(context_.get())));
    }
    return;
  }
  if (!mixer_.add(input.index, input.name, input.pid, MixClock::now())) return;
  taps_.emplace(input.index, std::move(tap));
  if (observer_.added) observer_.added(input, mixer_.size());
}

void TapSet::close_tap(std::uint32_t index, const std::function<void(const MixSource&)>& tell) {
  taps_.erase(index);
  if (auto removed = mixer_.remove(index); removed && tell) tell(*removed);
}

void TapSet::on_read(pa_stream* stream, std::size_t, void* data) {
  run_guarded("PulseAudio read", [&] {
    auto* tap = static_cast<Tap*>(data);
    TapSet& set = *tap->owner;
    const auto now = MixClock::now();
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream, &bytes, &size) < 0) {
        set.fail(Query::error(set.step("pa_stream_peek", set.words_.read), pa_context_errno(set.context_.get())));
        return;
      }
      if (size == 0) break;
      if (bytes == nullptr) {
        // A hole in the recording: silence of its length keeps the timeline.
        set.mixer_.push_silence(tap->input.index, size / 8, now);
      } else {
        set.mixer_.push(tap->input.index, {static_cast<const float*>(bytes), size / sizeof(float)}, now);
      }
      pa_stream_drop(stream);
    }
  });
}

void TapSet::on_stream_state(pa_stream* stream, void* data) {
  run_guarded("PulseAudio stream state", [&] {
    auto* tap = static_cast<Tap*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      tap->dead = true;
      tap->owner->listing_again_ = true;
    }
  });
}

std::expected<std::optional<int>, std::string> TapSet::wait_and_dispatch() {
  if (!failure_.empty()) return std::unexpected(failure_);
  pa_context* context = context_.get();
  if (pa_context_get_state(context) == PA_CONTEXT_READY && !listing_running_ &&
      (listing_again_ || std::chrono::steady_clock::now() >= next_listing_)) {
    start_listing();
  }
  pa_mainloop* loop = loop_.get();
  const auto bound_us = std::chrono::duration_cast<std::chrono::microseconds>(kWaitBound).count();
  int waited = pa_mainloop_prepare(loop, static_cast<int>(bound_us));
  if (waited >= 0) waited = pa_mainloop_poll(loop);
  if (waited < 0) return waited;  // the wait itself failed: nothing was dispatched
  if (pa_mainloop_dispatch(loop) < 0) fail(Query::error("pa_mainloop_dispatch", PA_ERR_INTERNAL));
  if (context_over(pa_context_get_state(context))) {
    fail(Query::error("звуковой сервер PulseAudio закрыл соединение", pa_context_errno(context)));
  }
  if (!failure_.empty()) return std::unexpected(failure_);
  return std::nullopt;
}

}  // namespace hx::pulse
