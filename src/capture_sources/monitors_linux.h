#pragma once

// The monitor enumeration on a connection the caller already holds (the
// source listing opens one display for monitors, windows and previews).

#include <vector>

#include "capture_sources/monitors.h"
#include "x11/xlib.h"

namespace hx {

std::vector<MonitorInfo> enumerate_monitors_logged(Display* display);

}  // namespace hx
