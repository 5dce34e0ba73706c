#include "platform/gtk/page_events.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "platform/gtk/bridge.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/failure_page.h"
#include "platform/gtk/gtk_host.h"
#include "core/guard.h"
#include "core/trusted_pages.h"
#include "platform/gtk/load_guard.h"
#include "core/log.h"
#include "platform/gtk/startup_trace.h"
#include "shell/crash_reloads.h"

namespace hx::gtk {

namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// Followed links and forms are judged before they load (link_guard.cpp);
// what is left, loads a page starts by script, is judged as the view
// reports it (load_guard.cpp) and here on the main frame's response, the
// last point before a document of another site would commit. WebKit's
// navigation policy does not tell frames apart (an iframe asks the same
// question), so it is not used to refuse anything.
bool navigation_allowed(GtkHost& host, const char* uri) {
  return uri == nullptr || !host.hooks().navigation || host.hooks().navigation(host, uri);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  run_guarded("a load change", [&] {
    auto& host = *static_cast<GtkHost*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      trace_startup("page committed");
      host.page().set_uri(view_uri(view));
      host.channels().drop_all();
      host.bridge().on_document_committed();
    }
    judge_load_step(host, view, event);
  });
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  return run_guarded("a load failure", [&]() -> gboolean {
    return handle_load_failure(*static_cast<GtkHost*>(data), view, uri, error);
  });
}

gboolean on_tls_failed(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  return run_guarded("a certificate failure", [&]() -> gboolean {
    auto& host = *static_cast<GtkHost*>(data);
    if (!navigation_allowed(host, uri)) return TRUE;
    // WebKit goes on to report the failure as a load failure, which shows
    // the failure page; the hook has spoken for this address already.
    host.page().set_judged_failure(uri != nullptr ? uri : "");
    return FALSE;
  });
}

// Same-document navigations (history API, fragments) change the address
// without a commit; they never change the origin. A different origin here
// is the target of a load in flight and must wait for its commit.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  run_guarded("an address change", [&] {
    auto& host = *static_cast<GtkHost*>(data);
    std::string uri = view_uri(view);
    const std::string origin = page_origin(uri);
    if (!host.page().uri().empty() && origin != "null" && origin == page_origin(host.page().uri())) {
      host.page().set_uri(std::move(uri));
    }
  });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  return run_guarded("a policy decision", [&]() -> gboolean {
    auto& host = *static_cast<GtkHost*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      if (response_allowed(host, webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)))) {
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The shell never opens a second window; it may hand the address on.
    webkit_policy_decision_ignore(decision);
    if (host.hooks().new_window && uri != nullptr) host.hooks().new_window(host, uri);
    return TRUE;
  });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

std::vector<MediaKind> media_kinds(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return {MediaKind::kOther};
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  if (webkit_user_media_permission_is_for_display_device(media)) return {MediaKind::kOther};
  std::vector<MediaKind> kinds;
  if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(MediaKind::kMicrophone);
  if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(MediaKind::kCamera);
  if (kinds.empty()) kinds.push_back(MediaKind::kOther);
  return kinds;
}

// One WebKit request may ask for microphone and camera together; the shell
// decides (and logs) each kind on its own, and the request is granted only
// when every kind in it is.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  return run_guarded("a permission request", [&]() -> gboolean {
    auto& host = *static_cast<GtkHost*>(data);
    if (!host.hooks().permission) return FALSE;
    const std::string& uri = host.page().uri();
    const std::expected<std::string, std::string> page =
        uri.empty() ? std::expected<std::string, std::string>(std::unexpected("no page is loaded"))
                    : std::expected<std::string, std::string>(uri);
    bool allow = true;
    for (MediaKind kind : media_kinds(request)) {
      allow = host.hooks().permission(host, kind, page) == PermissionDecision::kAllow && allow;
    }
    if (!allow) return FALSE;
    webkit_permission_request_allow(request);
    return TRUE;
  });
}

struct ProcessEnds {
  GtkHost* host;
  CrashReloads rule;
};

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  run_guarded("the web process's end", [&] {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& ends = *static_cast<ProcessEnds*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "сбой" : "превышен лимит памяти";
    if (ends.rule.reload_after_end(CrashReloads::Clock::now())) {
      log_line(fmt::format("[webview] процесс страницы остановлен ({}), страница загружается заново", why));
      webkit_web_view_reload(view);
      return;
    }
    log_line(fmt::format("[webview] процесс страницы остановлен ({}) {}-й раз за минуту, страница больше не загружается "
                         "заново сама",
                         why, ends.rule.recent()));
    GtkHost& host = *ends.host;
    const std::string address = host.page().uri().empty() ? host.config().window.url : host.page().uri();
    show_failure_page(view, address, "процесс страницы раз за разом завершается с ошибкой", host.config().window.url);
  });
}

}  // namespace

void connect_page_events(GtkHost& host) {
  WebKitWebView* view = host.web_view();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &host);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &host);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), &host);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), &host);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &host);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), &host);
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        new ProcessEnds{&host, {}},
                        [](gpointer data, GClosure*) { delete static_cast<ProcessEnds*>(data); }, GConnectFlags{});
  connect_load_guard(host, view);
}

}  // namespace hx::gtk
