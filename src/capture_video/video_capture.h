#pragma once

// The share as the commands drive it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture_video/active_capture.h"
#include "capture_video/capture_loop.h"
#include "capture_video/video_platform.h"
#include "core/json.h"
#include "host/host.h"

namespace hx {

// start_video_capture: null once the capture thread runs, or the error.
CommandResult start_video_capture(const std::string& source_id, std::uint32_t width, std::uint32_t fps,
                                  double quality, std::shared_ptr<Channel> channel);
// stop_video_capture: true when a share was running and has been stopped
// (or let go), false when none was.
bool stop_video_capture();
// The process is ending (quit, the main window destroyed, an update's
// installation): the share is stopped and every let-go thread is waited
// for, bounded; those still running stay parked for good.
void end_video_captures();

using FrameSourceOpener = std::function<std::expected<std::unique_ptr<FrameSource>, std::string>()>;

// The capture thread's body: the source `open` makes, the loop, and the
// closing line (plus the error message on the channel when the share
// failed). The source and the channel are used only under the thread's
// passes.
void run_share(const FrameSourceOpener& open, const ShareSettings& settings, Channel& channel,
               const ShareControl& control, ShareClock& clock, const CaptureLoopTexts& texts);
// The same over the platform's source for `source`.
void run_video_share(const ShareSource& source, const ShareSettings& settings, Channel& channel,
                     const ShareControl& control);

// The closing line of a share, and its error message on the channel when it
// failed (a failed send is ignored).
void report_share_end(const Status& result, Channel& channel);

class CommandTable;
void add_video_capture_commands(CommandTable& table);

}  // namespace hx
