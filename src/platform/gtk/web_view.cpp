#include "platform/gtk/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/gtk/bridge.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/link_guard.h"
#include "platform/gtk/scheme.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/web_process_start.h"
#include "core/url.h"

namespace hx::gtk {

namespace {

// The demo preset serves its client from loopback with a certificate made
// at set-up; exactly that certificate is accepted, and only for the host
// names of the service origins. Release builds name none and trust the
// system store alone.
void trust_demo_certificate(WebKitWebContext* context, const Config& config) {
  const std::string& file = config.trusted_cert_file;
  if (file.empty()) return;
  GErrorOut error;
  auto cert = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(file.c_str(), error.out()));
  if (!cert) {
    std::fprintf(stderr, "cannot load the demo certificate %s: %s\n", file.c_str(), error.message());
    return;
  }
  std::set<std::string> names;
  for (const auto& host_port : config.service_hosts) {
    if (auto url = parse_url("https://" + host_port)) names.insert(url->hostname());
  }
  for (const auto& name : names) webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), name.c_str());
}

}  // namespace

WebKitWebView* create_web_view(GtkHost& host) {
  exit_cleanly_when_web_process_cannot_start();
  // The view keeps its own reference to the context.
  const GObjectPtr<WebKitWebContext> own_context = create_web_context(host.config());
  WebKitWebContext* context = own_context.get();
  register_scheme(context, host);
  trust_demo_certificate(context, host.config());

  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  host.bridge().attach(manager.get());
  attach_link_guard(manager.get(), host);

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), host.options().console_to_stdout);

  // The settings' gesture switch alone still leaves WebKit's default
  // policy, which lets media start only muted; the other side of a voice
  // call must be heard without a click first.
  auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             manager.get(), "settings", settings.get(), "website-policies",
                                             policies.get(), nullptr));
  guard_downloads(host, context, view);
  return view;
}

}  // namespace hx::gtk
