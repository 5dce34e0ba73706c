#pragma once

#include <string_view>

#include "host/app_builder.h"
#include "host/host.h"
#include "core/config.h"

namespace hx {

// The window operations the tray, the second launch and the commands share.
// Each looks `main` up first and drops the window calls' errors.
void show_and_focus_main_window(Host& host);
void hide_main_window(Host& host);

// Tray icon "Halvex" with "Открыть Halvex" / "Проверить обновления" / "Выход".
Status create_tray(Host& host, const Config& config);

// Close hides to the tray (and says so to the page), or quits where no
// notification area shows the icon; destroy stops captures. Returns whether
// the host should go on with its default action.
bool on_main_window_event(Host& host, std::string_view window, WindowEvent event);

// The tray's "Выход" (and a close without a tray): stop captures, then end
// the event loop with 0.
void quit_app(Host& host);

}  // namespace hx
