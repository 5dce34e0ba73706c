#pragma once

// The platform's half of an audio capture (Linux: PulseAudio monitor streams
// of the sink inputs; Windows: process loopback). Runs on the capture
// thread until the control says stop; delivers into the request's sink.

#include "process_audio/audio_capture.h"

namespace hx {

Status run_audio_capture(const AudioCaptureRequest& request, AudioCaptureControl& control);

}  // namespace hx
