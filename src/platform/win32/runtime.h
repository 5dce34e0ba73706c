#pragma once

// The Windows desktop host: Win32 for the window and the message loop, the
// WebView2 runtime (found and started by our own loader) for the page.

#include <memory>
#include <string>
#include <string_view>

#include "host/app_builder.h"
#include "host/local_content.h"

namespace hx::win32 {

// Makes the process per-monitor DPI aware before its first window, as an
// application manifest would; call first thing in main().
void use_per_monitor_dpi();

struct RuntimeOptions {
  // Bundled content under the local origin; nothing is served without it.
  LocalContent local_content;
};

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options = {});

// The text of the message box shown when no WebView2 runtime is installed.
std::string missing_runtime_message(std::string_view product_name);

}  // namespace hx::win32
