#pragma once

// The shell's bundled content under its local origin, answered from the
// view's resource requests as WebKit's URI scheme answers it on Linux: the
// file with its MIME type, or 404 for a path the content does not hold.
// Main thread.

#include "core/config.h"
#include "host/host.h"
#include "host/local_content.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

// Registers the filter for the local origin and the handler on `view`;
// responses are made by `environment`. Both must outlive the view's events.
Status serve_local_content(ICoreWebView2* view, ICoreWebView2Environment* environment, const Config& config,
                           LocalContent content);

}  // namespace hx::win32
