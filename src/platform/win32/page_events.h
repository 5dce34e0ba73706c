#pragma once

// The view's events that the shell's hooks decide: every top-level
// navigation (and each redirect hop of it), new-window requests, media
// permission requests and the failure of a browser process. Main thread.

#include <functional>

#include "host/app_builder.h"
#include "host/host.h"
#include "platform/win32/process_failures.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

// Registers the handlers on `view`; they live as long as the view and call
// `hooks` with `host`, which must outlive it; `navigation_started` runs for
// each navigation (and hop) the hook lets go ahead, `browser_exited` when
// the browser process behind the view is gone. The error is the runtime's
// text of the registration that failed.
Status connect_page_events(ICoreWebView2* view, Host& host, const AppHooks& hooks,
                           std::function<void()> navigation_started, std::function<void()> browser_exited);

// The view's settings a release build changes: the browser's own
// accelerators (reload, developer tools) off where the runtime has that
// setting. Nothing changes in a demo build.
void apply_view_settings(ICoreWebView2* view, bool release_build);

// How a failed process's kind of the runtime maps to the shell's.
ProcessFailure process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

// How a permission kind of the runtime maps to the shell's media kinds.
MediaKind media_kind(COREWEBVIEW2_PERMISSION_KIND kind);

}  // namespace hx::win32
