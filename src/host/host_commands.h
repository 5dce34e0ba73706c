#pragma once

#include "host/dispatcher.h"

namespace hx {

// show_main_window, hide_main_window.
void add_window_commands(CommandTable& table);

// The host's default set (events, app identity, window show/hide/focus and
// read-only state).
void add_host_commands(CommandTable& table);

}  // namespace hx
