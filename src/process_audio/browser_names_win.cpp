#include "process_audio/audio_sessions.h"

namespace hx {

const std::string_view kBrowserEngineName = "WebView2";
const std::vector<std::string_view> kBrowserProcessNames = {"msedgewebview2.exe"};

}  // namespace hx
