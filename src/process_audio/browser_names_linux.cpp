/*
 * Names the browser engine on Linux and the executables that its helper processes run.
 */
#include "process_audio/audio_sessions.h"

namespace hx {

const std::string_view kBrowserEngineName = "WebKit";

std::span<const std::string_view> browser_process_names() {
  static constexpr std::string_view kNames[] = {"WebKitWebProcess", "WebKitNetworkProcess"};
  return kNames;
}

}  // namespace hx
