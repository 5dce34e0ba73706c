/*
 * Names the browser engine on Windows and the one executable its processes run.
 */
#include "process_audio/audio_sessions.h"

namespace hx {

const std::string_view kBrowserEngineName = "WebView2";

std::span<const std::string_view> browser_process_names() {
  static constexpr std::string_view kNames[] = {"msedgewebview2.exe"};
  return kNames;
}

}  // namespace hx
