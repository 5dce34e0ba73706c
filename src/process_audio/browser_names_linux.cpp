#include "process_audio/audio_sessions.h"

namespace hx {

const std::string_view kBrowserEngineName = "WebKit";
const std::vector<std::string_view> kBrowserProcessNames = {"WebKitWebProcess", "WebKitNetworkProcess"};

}  // namespace hx
