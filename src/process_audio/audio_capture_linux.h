#pragma once

// The two Linux captures as separate steps, for the live capture and the
// capture self-test alike. One application's capture is activated (the
// server connection and its recording set) before it runs, so a caller can
// tell a failed activation from a capture that failed later.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "process_audio/audio_capture.h"
#include "process_audio/process_tree.h"
#include "process_audio/pulse_taps_linux.h"
#include "process_audio/session_mixer.h"

namespace hx {

struct ProcessLoopback {
  explicit ProcessLoopback(std::uint32_t target_pid);
  std::uint32_t target;
  SessionMixer mixer;
  // Declared after the mixer it feeds, so it ends first.
  std::unique_ptr<pulse::TapSet> taps;
};

// Every sink input of the target's process tree; the error is the
// connection's failure.
std::expected<std::unique_ptr<ProcessLoopback>, std::string> activate_process_loopback(std::uint32_t target_pid,
                                                                                      AudioCaptureControl& control);
// Runs until the control says stop; the error is the capture's own text.
Status run_loopback_capture(ProcessLoopback& loopback, AudioSink& sink, AudioCaptureControl& control);

// The mix of every sink input outside the shell's tree, until the control
// says stop.
Status run_session_mix(AudioSink& sink, AudioCaptureControl& control);

// One application's streams: the sink inputs whose pid is in its `tree`.
std::vector<pulse::SinkInput> choose_tree_streams(std::vector<pulse::SinkInput> all,
                                                  const std::vector<std::uint32_t>& tree);
// The system mix's sources: every sink input with a pid outside the shell's
// tree `own` that is not an `unresolved` browser stream (possibly the
// shell's own voice), by lower-cased name then pid, at most twelve.
std::vector<pulse::SinkInput> choose_mix_sources(std::vector<pulse::SinkInput> all, const ProcessTree& own,
                                                 const std::function<bool(const pulse::SinkInput&)>& unresolved);

}  // namespace hx
