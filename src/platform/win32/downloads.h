#pragma once

// Downloads of the page's view: the trusted top page's own go through the
// save dialog (the user picks the file; an existing one is replaced only
// after the dialog asked), every other one (an untrusted page's, or an
// address outside the trusted origins) is cancelled before anything is
// written and logged to the main log. Main thread.

#include <windows.h>

#include "core/config.h"
#include "host/host.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

// Registers the handler on `view` (through ICoreWebView2_4); `host` and
// `config` must outlive the view, `owner` is the dialog's parent window.
Status guard_downloads(ICoreWebView2* view, Host& host, const Config& config, HWND owner);

}  // namespace hx::win32
