#pragma once

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

// Shows the shell's failure page (shell/failure_page.h) in place of the
// failed load of `address`, with the engine's `error` text and a retry
// link to `retry_address`.
void show_failure_page(WebKitWebView* view, std::string_view address, std::string_view error,
                       std::string_view retry_address);

}  // namespace hx::gtk
