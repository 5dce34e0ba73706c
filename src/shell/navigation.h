#pragma once

// The link policy: the main window only ever shows the service; every other
// http or https address goes to the user's default browser after a strict
// check, and each hand-over leaves lines in link-open.log.

#include <string_view>

#include "host/host.h"
#include "core/config.h"
#include "core/trusted_pages.h"  // is_internal_address
#include "core/url.h"

namespace hx {

class CommandTable;

// open_external_url with every check; null once the system browser took the
// address, else the message for the page. Main thread or task pool.
CommandResult open_external_url(Host& host, const Config& config, std::string_view url);

// Called by the webview host before every top-level navigation of the main
// window, on the main thread. True: the window goes there. False: it stays,
// and the address is handed to the system browser from the task pool.
bool on_navigation(Host& host, const Config& config, std::string_view url);

// Called when the page asks for a new window (a "_blank" link, a script's
// window.open). No second window is ever opened: an external http or https
// address goes to the system browser as open_external_url would send it;
// anything else is dropped.
void on_new_window_request(Host& host, const Config& config, std::string_view url);

// open_external_url.
void add_navigation_commands(CommandTable& table);

}  // namespace hx
