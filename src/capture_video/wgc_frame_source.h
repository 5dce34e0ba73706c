#pragma once

// A share's frames on Windows (Windows builds only): a Windows.Graphics.
// Capture item for a monitor or a window on a Direct3D 11 device, with a
// free-threaded frame pool that the capture loop polls, so the thread needs
// no message loop. A frame is read back through a CPU-readable staging
// texture (the frame reader) into a byte buffer.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "capture_sources/monitors.h"
#include "capture_video/frame_source.h"
#include "capture_video/wgc_platform.h"

namespace hx::wgc {

// What a share captures: a monitor (its handle and the size found at the
// start) or a window.
struct WgcTarget {
  HMONITOR monitor = nullptr;
  FrameSize monitor_size;
  HWND window = nullptr;
};

// The capture thread's setup up to the capture item: WinRT, per-monitor DPI
// awareness of the thread, the device (hardware, then WARP) and the item.
// The pool and the session follow at the loop's start.
std::expected<std::unique_ptr<FrameSource>, std::string> open_wgc_frame_source(const WgcPlatform& platform,
                                                                               const WgcTarget& target);

}  // namespace hx::wgc
