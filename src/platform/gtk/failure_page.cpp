/*
 * Fills the embedded HTML template with the failed load's details and hands the result to WebKit
 * as substitute content.
 */
#include "platform/gtk/failure_page.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/failure_page_html.h"
#include "shell/failure_page.h"

namespace hx::gtk {

void show_failure_page(WebKitWebView* view, std::string_view address, std::string_view error,
                       std::string_view retry_address) {
  const std::string html = fill_failure_page(embedded::kFailurePageHtml, address, error, retry_address);
  const std::string content_uri(kFailurePageAddress);
  // The view then reports content_uri, not the failed address, as its URI.
  webkit_web_view_load_alternate_html(view, html.c_str(), content_uri.c_str(), nullptr);
}

}  // namespace hx::gtk
