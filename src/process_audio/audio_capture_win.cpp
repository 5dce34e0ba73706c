#include "process_audio/audio_capture_platform.h"

// Process loopback through WASAPI is not built yet: the capture thread ends
// at once with this text on the channel.

namespace hx {

Status run_audio_capture(const AudioCaptureRequest&, AudioCaptureControl&) {
  return std::unexpected(std::string("захват звука приложений недоступен в этой сборке"));
}

}  // namespace hx
