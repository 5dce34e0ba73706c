#include "platform/gtk/load_guard.h"

#include <webkit2/webkit2.h>

#include <string>

#include "core/guard.h"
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

// A load in flight that must not go on: the window keeps its page. The
// stop ends the load with a cancellation, which is not judged again, and
// the response or failure it may still report for this address is not
// handed over a second time.
void refuse_load(GtkHost& host, WebKitWebView* view, const std::string& uri) {
  host.page().set_judged_failure(uri);
  webkit_web_view_stop_loading(view);
}

// The view's address still shows the page that is being left when that
// page starts the load; the main resource has the address it goes to.
// Only network loads are judged here: the shell's own failure page starts
// as about:blank, and every address that is not http or https is judged
// where it commits.
void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data) {
  run_guarded("a main resource's start", [&] {
    auto& host = *static_cast<GtkHost*>(data);
    if (resource != webkit_web_view_get_main_resource(view)) return;
    // A new load: what was refused before may be asked for again, and is
    // then judged (and handed over) again.
    host.page().set_judged_failure({});
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string address = uri != nullptr ? uri : "";
    auto url = parse_url(address);
    if (!url || !is_web_scheme(url->scheme)) return;
    if (!navigation_allowed(host, address)) refuse_load(host, view, address);
  });
}

}  // namespace

void connect_load_guard(GtkHost& host, WebKitWebView* view) {
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), &host);
}

bool response_allowed(GtkHost& host, const char* uri) {
  if (uri != nullptr && host.page().judged_failure() == uri) return false;
  return navigation_allowed(host, uri != nullptr ? uri : "");
}

void judge_load_step(GtkHost& host, WebKitWebView* view, int load_event) {
  const std::string uri = view_uri(view);
  switch (load_event) {
    case WEBKIT_LOAD_REDIRECTED:
      if (!navigation_allowed(host, uri)) refuse_load(host, view, uri);
      return;
    case WEBKIT_LOAD_COMMITTED: {
      // A load refused in flight that committed all the same was handed
      // over already; it only has to go.
      const bool refused = !uri.empty() && host.page().judged_failure() == uri;
      host.page().set_judged_failure({});
      if (!refused && navigation_allowed(host, uri)) {
        if (is_service_page(host, uri)) host.page().set_service_uri(uri);
        return;
      }
      // Until it goes, the refused document gets the bridge's refusal: its
      // address is on no trusted origin.
      webkit_web_view_load_uri(view, restore_address(host).c_str());
      return;
    }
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
