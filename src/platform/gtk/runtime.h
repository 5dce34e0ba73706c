#pragma once

// The Linux desktop host: GTK 3 for the window and the main loop, WebKitGTK
// 4.1 for the page, D-Bus for tray and notifications, X11 for hotkeys.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/app_builder.h"
#include "host/local_content.h"

namespace hx::gtk {

// How channel messages reach the page: through a shared-memory ring that
// the shell's web extension drains inside the web process (falling back to
// the stream when the extension does not load), a byte stream the page
// reads through the host's URI scheme (no Base64 inflation), or script
// evaluation with Base64 for bytes (the benchmark's point of comparison).
// HX_CHANNEL_TRANSPORT picks another than the ring.
enum class ChannelTransport { kExtension, kStream, kEvaluate };

// The transport a name picks ("extension", "stream", "evaluate"); null for
// any other name.
std::optional<ChannelTransport> channel_transport_named(std::string_view name);
const char* channel_transport_name(ChannelTransport transport);

using hx::LocalFile;

struct RuntimeOptions {
  ChannelTransport channel_transport = ChannelTransport::kExtension;
  // Bundled content by path ("/index.html"); nothing is served without it.
  LocalContent local_content;
  // Copies the page's console to standard output (benchmarks, debugging).
  bool console_to_stdout = false;
  // The address the window loads instead of the record's (benchmarks).
  std::string start_url;
};

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options = {});

}  // namespace hx::gtk
