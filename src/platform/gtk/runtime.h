#pragma once

// The Linux desktop host: GTK 3 for the window and the main loop, WebKitGTK
// 4.1 for the page, D-Bus for tray and notifications, X11 for hotkeys.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "host/app_builder.h"
#include "host/local_content.h"

namespace hx::gtk {

// How channel messages reach the page: a byte stream the page reads through
// the host's URI scheme (no Base64 inflation), or script evaluation with
// Base64 for bytes (kept as the benchmark's point of comparison).
enum class ChannelTransport { kStream, kEvaluate };

using hx::LocalFile;

struct RuntimeOptions {
  ChannelTransport channel_transport = ChannelTransport::kStream;
  // Bundled content by path ("/index.html"); nothing is served without it.
  LocalContent local_content;
  // Copies the page's console to standard output (benchmarks, debugging).
  bool console_to_stdout = false;
};

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options = {});

}  // namespace hx::gtk
