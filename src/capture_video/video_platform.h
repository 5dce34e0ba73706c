#pragma once

// What each platform supplies to the share: the support test, resolving an
// identifier at start, the frame source made on the capture thread, and the
// few texts that name the platform.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "capture_sources/monitors.h"
#include "capture_sources/source_id.h"
#include "capture_video/frame_source.h"

namespace hx {

struct ScreenShare {
  MonitorInfo monitor;
};
struct WindowShare {
  std::int64_t handle = 0;
};
// Whatever the desktop's portal lets the user pick of this kind.
struct PortalShare {
  std::uint32_t type = 0;
};
using ShareSource = std::variant<ScreenShare, WindowShare, PortalShare>;

// Whether this system can capture at all; failures of the test are logged.
bool video_capture_supported();
// The start's error when it cannot.
std::string_view unsupported_capture_text();

// A monitor by index, or a window that still exists.
std::expected<ShareSource, std::string> resolve_share_source(const SourceId& id);

// Made on the capture thread, which alone uses it. A set `stop` ends a wait
// for the user's choice of source.
std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_source(const ShareSource& source,
                                                                           const std::atomic<bool>* stop = nullptr);

// The line logged once per minimise of a shared window.
std::string_view minimized_window_line();
// The codec named in the line about a reusable encoder that was not made.
std::string_view reusable_encoder_name();

}  // namespace hx
