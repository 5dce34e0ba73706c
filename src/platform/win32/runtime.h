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

// The step of the browser's start that failed, for what the user is told.
enum class BrowserStep {
  kEnvironment,  // the runtime's DLL, its entry point, or the environment
  kController,   // the browser in the window
};

// The text of the message box shown when the installed runtime cannot start
// the browser; `detail` is the failed call and its error text.
std::string browser_failure_message(std::string_view product_name, BrowserStep step, std::string_view detail);

// Shows that message box and returns when it is closed; the caller has
// logged the failure and ends the process with status 1.
void show_browser_failure(std::string_view product_name, BrowserStep step, std::string_view detail);

}  // namespace hx::win32
