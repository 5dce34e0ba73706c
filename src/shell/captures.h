#pragma once

#include <functional>

#include "host/host.h"

namespace hx {

// Each capture subsystem registers how to stop its running capture; quitting
// and the main window's destruction stop them all (audio first, then video,
// in registration order), so no capture thread outlives the window.
void register_capture_stop(std::function<void(Host&)> stop);
void stop_all_captures(Host& host);

}  // namespace hx
