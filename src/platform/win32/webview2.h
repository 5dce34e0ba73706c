#pragma once

// Every WebView2 declaration the shell uses, and the runtime's entry point.

#include "platform/win32/webview2_downloads.h"
#include "platform/win32/webview2_environment.h"
#include "platform/win32/webview2_events.h"
#include "platform/win32/webview2_types.h"
#include "platform/win32/webview2_view.h"
#include "platform/win32/webview2_web_resources.h"

// The entry point exported by EmbeddedBrowserWebView.dll inside the runtime's
// folder. Its first argument is always true; `runtime_type` is 0 for an
// installed (evergreen) runtime and 1 for a fixed-version copy.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
