#pragma once

#include "host/host.h"

namespace hx {

// Shows the main window, restores it if minimized and gives it the focus,
// each step tried whatever the one before did and their errors dropped: what
// a second launch and a click on a notification both do. Main thread; no
// window, nothing done.
void bring_main_window_forward(Host& host);

}  // namespace hx
