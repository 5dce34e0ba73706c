#include "platform/gtk/load_guard.h"

#include <webkit2/webkit2.h>

#include <string>

#include "core/url.h"
#include "platform/gtk/failure_page.h"
#include "platform/gtk/gtk_host.h"
#include "shell/navigation.h"

namespace hx::gtk {

namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// A service page a refused document can be replaced with, or a failed
// load retried at: http or https on a service host.
bool is_service_page(GtkHost& host, const std::string& uri) {
  auto url = parse_url(uri);
  return url && is_web_scheme(url->scheme) && is_internal_address(*url, host.config());
}

bool is_internal(GtkHost& host, const char* uri) {
  if (uri == nullptr) return true;
  auto url = parse_url(uri);
  return url && is_internal_address(*url, host.config());
}

// Runs the navigation hook, which hands a refused address over itself.
bool navigation_allowed(GtkHost& host, const std::string& uri) {
  return uri.empty() || !host.hooks().navigation || host.hooks().navigation(host, uri);
}

std::string restore_address(GtkHost& host) {
  const std::string& last = host.page().service_uri();
  return last.empty() ? host.config().window.url : last;
}

}  // namespace

void judge_load_step(GtkHost& host, WebKitWebView* view, int load_event) {
  const std::string uri = view_uri(view);
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      if (navigation_allowed(host, uri)) return;
      // The stop ends the load with a cancellation, which is not judged
      // again; anything else it ends with must not be handed over twice.
      host.page().set_judged_failure(uri);
      webkit_web_view_stop_loading(view);
      return;
    case WEBKIT_LOAD_COMMITTED:
      host.page().set_judged_failure({});
      if (navigation_allowed(host, uri)) {
        if (is_service_page(host, uri)) host.page().set_service_uri(uri);
        return;
      }
      // The refused document has the bridge's refusal (its address is on
      // no trusted origin); it only has to go.
      webkit_web_view_load_uri(view, restore_address(host).c_str());
      return;
    default:
      return;
  }
}

gboolean handle_load_failure(GtkHost& host, WebKitWebView* view, const char* uri, const GError* error) {
  if (!host.hooks().navigation) return FALSE;
  // Loads that were stopped or turned away by a policy decision were
  // judged when that happened, and show nothing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  const bool judged = uri != nullptr && host.page().judged_failure() == uri;
  if (judged) host.page().set_judged_failure({});
  if (!is_internal(host, uri)) {
    // A load that never got a response (unknown host, refused connection,
    // a scheme WebKit cannot show such as mailto) is judged here.
    if (!judged) (void)navigation_allowed(host, uri);
    return TRUE;
  }
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return FALSE;
  }
  const std::string address = uri != nullptr ? uri : "";
  const std::string retry = is_service_page(host, address) ? address : host.config().window.url;
  show_failure_page(view, address, error->message != nullptr ? error->message : "", retry);
  return TRUE;
}

}  // namespace hx::gtk
