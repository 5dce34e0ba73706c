#pragma once

// The page script of the command bridge as every host injects it: the
// shared bridge.js called with the document's token, the channel transport
// and the origins whose documents get a bridge at all.

#include <string>
#include <string_view>

#include "core/config.h"

namespace hx::gtk {

// Transports the script knows: "stream" and "evaluate" (WebKit's script
// message handler, channels as a stream or as script calls) and "webview2"
// (window.chrome.webview messages both ways, channel bytes as Base64).
std::string bridge_page_script(const Config& config, std::string_view token, std::string_view transport);

}  // namespace hx::gtk
