#pragma once

// A set of PulseAudio monitor streams, one per chosen sink input, on a main
// loop of the calling thread. Each stream records exactly one sink input
// from its sink's monitor source, converted by the server to 48 kHz stereo
// float, into a lane of the mixer. The set follows the server: a sink input
// that appears is offered to the chooser, one that ends loses its lane.

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "process_audio/audio_capture.h"
#include "process_audio/pulse_query_linux.h"
#include "process_audio/session_mixer.h"

namespace hx::pulse {

// A sink input as the chooser sees it.
struct SinkInput {
  std::uint32_t index = 0;
  std::uint32_t monitor_source = PA_INVALID_INDEX;  // of its sink
  std::uint32_t pid = 0;  // the system's pid; 0 when the player did not say
  std::string binary;     // as the player named it
  std::string name;       // the process name as the session lists show it
};

// The words a capture adds to the name of a failed step, so a lane's error
// says whose it is: the system mix's lanes say "источник микса" when they
// fail to open and "микс" when a read fails; one application's say nothing.
struct StepWords {
  const char* open = "";
  const char* read = "";
};
inline constexpr StepWords kMixStepWords{" (источник микса)", " (микс)"};

class TapSet {
 public:
  // Picks the sink inputs to record from all of them; their order is the
  // order lanes are opened in.
  using Chooser = std::function<std::vector<SinkInput>(std::vector<SinkInput>)>;
  // Told after each change of the lanes.
  struct Observer {
    std::function<void(const SinkInput&, std::size_t lanes)> added;
    std::function<void(const SinkInput&, const std::string& error)> failed;
    std::function<void(const MixSource&)> removed;
    // The server ended a lane's stream while its sink input lives on (the
    // player was moved to another output, say); the lane is opened again.
    std::function<void(const MixSource&)> lost;
    // The sink inputs could not be listed; every lane is then closed.
    std::function<void(const std::string& error)> listing_failed;
  };

  // Connects to the server (within the query time-out, or until the control
  // says stop) and installs the control's waker.
  static std::expected<std::unique_ptr<TapSet>, std::string> connect(AudioCaptureControl& control, SessionMixer& mixer,
                                                                     Chooser chooser, Observer observer,
                                                                     StepWords words = {});
  ~TapSet();
  TapSet(const TapSet&) = delete;
  TapSet& operator=(const TapSet&) = delete;

  // Waits for the server's next events (at most 200 ms, or until woken) and
  // handles them; the streams' data lands in the mixer. An error ends the
  // capture; a wait that itself failed answers the failed call's value,
  // and the capture then ends as if stopped.
  std::expected<std::optional<int>, std::string> wait_and_dispatch();

 private:
  struct Tap;
  struct Listing;
  TapSet(AudioCaptureControl& control, SessionMixer& mixer, Chooser chooser, Observer observer, StepWords words);
  std::string step(const char* name, const char* words) const { return std::string(name) + words; }

  void start_listing();
  void apply_listing(Listing& listing);
  void open_tap(const SinkInput& input);
  void close_tap(std::uint32_t index, const std::function<void(const MixSource&)>& tell);
  void fail(std::string error);

  static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                              void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* tap);
  static void on_stream_state(pa_stream* stream, void* tap);

  AudioCaptureControl& control_;
  SessionMixer& mixer_;
  Chooser chooser_;
  Observer observer_;
  StepWords words_;
  MainLoop loop_;
  Context context_;
  std::map<std::uint32_t, std::unique_ptr<Tap>> taps_;
  bool listing_running_ = false;
  bool listing_again_ = true;
  bool listing_failing_ = false;  // the last listing failed
  std::chrono::steady_clock::time_point next_listing_;
  std::string failure_;
};

}  // namespace hx::pulse
