#pragma once

#include <atomic>

#include "capture_video/frame_source.h"
#include "capture_video/share_clock.h"
#include "capture_video/share_settings.h"
#include "host/host.h"

namespace hx {

// Texts the loop logs that name the platform.
struct CaptureLoopTexts {
  std::string_view minimized_line;
  std::string_view encoder_name;
};

// One share from the "video-format" message to the summary line: paced
// frames of `source`, reduced to the share size, encoded as JPEG and sent
// into `channel`, until `stop` is set (success) or something fails (the
// error's text; the caller sends it on the channel).
Status run_capture_loop(FrameSource& source, const ShareSettings& settings, Channel& channel,
                        const std::atomic<bool>& stop, ShareClock& clock, const CaptureLoopTexts& texts);

}  // namespace hx
