#pragma once

// The platform's half of the capture self-test: the three ways of
// recording, each on the calling thread until the control says stop.

#include <cstdint>
#include <expected>
#include <string>

#include "process_audio/audio_capture.h"

namespace hx {

// One process tree's sound. The outer error is a failed activation (the
// command fails with it); the inner status is the capture's own outcome.
std::expected<Status, std::string> diagnose_include_capture(std::uint32_t pid, AudioSink& sink,
                                                            AudioCaptureControl& control);
// The mix of the sessions outside the shell's tree.
Status diagnose_mix_capture(AudioSink& sink, AudioCaptureControl& control);
// The system's sound without the shell's own tree.
Status diagnose_exclude_capture(std::uint32_t own_pid, AudioSink& sink, AudioCaptureControl& control);

// Why a recording can come out shorter than its window on this platform,
// for the warning that says so.
extern const char* const kShortRecordingCause;

}  // namespace hx
