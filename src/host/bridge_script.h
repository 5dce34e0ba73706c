#pragma once

// The page script of the command bridge as every host injects it: the
// shared bridge.js called with the document's token, the port it talks
// through and the origins whose documents get a bridge at all.

#include <string>
#include <string_view>

#include "core/config.h"

namespace hx::gtk {

// Ports the script knows: "webkit" (WebKit's script message handler; each
// channel's registration reply says how its messages come) and "webview2"
// (window.chrome.webview messages both ways, channel bytes as Base64).
std::string bridge_page_script(const Config& config, std::string_view token, std::string_view port);

}  // namespace hx::gtk
