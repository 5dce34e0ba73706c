#include "platform/gtk/link_guard.h"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "core/guard.h"
#include "core/scoped.h"
#include "core/url.h"
#include "host/bridge_codec.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/link_guard_js.h"

namespace hx::gtk {

namespace {

// Neither the page's own scripts nor any frame's run in this world, so
// they can neither see the handler nor post to it.
constexpr const char* kWorldName = "hx-link-guard";
constexpr const char* kHandlerName = "hxLinkGuard";

using UserScript = ScopedPtr<WebKitUserScript, webkit_user_script_unref>;

// The service host names as the internal-address test compares them: the
// host part of each configured name (which may carry a development port),
// without trailing dots, in the lower case the page's URL parser gives.
Json internal_hosts(const Config& config) {
  Json hosts = Json::array();
  for (const auto& name : config.service_hosts) {
    auto url = parse_url("https://" + name + "/");
    if (!url || !url->host) continue;
    std::string host = url->host->text;
    while (!host.empty() && host.back() == '.') host.pop_back();
    for (char& c : host) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    hosts.push_back(host);
  }
  return hosts;
}

// The shell's own content scheme, when it serves over one of its own.
Json internal_schemes(const Config& config) {
  Json schemes = Json::array();
  if (auto local = parse_url(config.access.local_origin); local && local->scheme != "http" && local->scheme != "https") {
    schemes.push_back(local->scheme);
  }
  return schemes;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  run_guarded("the link guard's message", [&] {
    auto& host = *static_cast<GtkHost*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value) || !host.hooks().navigation) return;
    GCharPtr text(jsc_value_to_string(value));
    if (!text) return;
    const std::string address(text.get());
    // The page's parser and the shell's may disagree on an odd address;
    // the shell's word is final, and an address it keeps inside goes on
    // in the window as the click would have taken it.
    if (host.hooks().navigation(host, address) && host.web_view() != nullptr) {
      webkit_web_view_load_uri(host.web_view(), address.c_str());
    }
  });
}

}  // namespace

void attach_link_guard(WebKitUserContentManager* manager, GtkHost& host) {
  g_signal_connect(manager, "script-message-received::hxLinkGuard", G_CALLBACK(on_message), &host);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandlerName, kWorldName);
  const std::string source = std::string(embedded::kLinkGuardJs) + "(" +
                             dump_for_page(internal_hosts(host.config())) + ", " +
                             dump_for_page(internal_schemes(host.config())) + ");";
  UserScript script(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName,
                                                     nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace hx::gtk
