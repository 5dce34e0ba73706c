// The floor the shell's start-up is measured against: GTK, one window, one
// WebKit view with the shell's sandbox and process model, a bundled page
// served under the same custom scheme, and a script-message handler that
// answers the page's first message. Milestones go to HX_STARTUP_TRACE in the
// shell's format; it runs until it is killed. --uri opens another page (the
// idle benchmark opens the demo client from its loopback server, whose
// certificate --trust gives for localhost); --shell-settings takes the
// shell's web view settings, so a difference in paint cost can be put on
// them or not; --no-acceleration turns accelerated compositing off, to show
// what it costs each paint where GL is drawn in software.
//
//   hx_startup_bare [--page=/startup.html] [--cache-model=viewer|document-browser]
//                   [--uri=https://localhost:PORT/app/ --trust=cert.pem] [--shell-settings]
//                   [--no-acceleration]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/startup/memory_html.h"
#include "bench/startup/paint_html.h"
#include "bench/startup/startup_html.h"
#include "platform/gtk/startup_trace.h"

namespace {

using hx::gtk::trace_startup;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const std::string_view page = path == "/memory.html"  ? hx::gtk::embedded::kMemoryHtml
                                : path == "/paint.html" ? hx::gtk::embedded::kPaintHtml
                                                        : hx::gtk::embedded::kStartupHtml;
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

// The memory benchmark's traffic: a page message "feed" is answered with a
// 200 KB text (an answer cannot carry an ArrayBuffer; it arrives as an
// empty object) numbered in its first eight characters, so the bare
// program carries the same bytes a second into the page as the shell's
// channel does.
constexpr std::size_t kFeedSize = 204800;
guint32 g_fed = 0;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* js = jsc_value_get_context(value);
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    const bool feed = std::strcmp(text, "feed") == 0;
    if (std::strncmp(text, "feed finished", 13) == 0) trace_startup(text);
    g_free(text);
    if (feed) {
      if (g_fed == 0) trace_startup("feed started");
      std::string text_feed(kFeedSize, 'Z');
      char number[9];
      std::snprintf(number, sizeof number, "%08x", g_fed);
      text_feed.replace(0, 8, number);
      ++g_fed;
      JSCValue* answer = jsc_value_new_string(js, text_feed.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      return TRUE;
    }
  }
  trace_startup("first page message");
  JSCValue* answer = jsc_value_new_string(js, "false");
  webkit_script_message_reply_return_value(reply, answer);
  trace_startup("first answer");
  g_object_unref(answer);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // Of the load's stages only the commit is recorded, the point where the page's content starts to
  // arrive.
  if (event == WEBKIT_LOAD_COMMITTED) trace_startup("page committed");
}

void on_after_paint(GdkFrameClock* clock, gpointer) {
  trace_startup("first paint");
  // Disconnects itself, so only one frame is recorded; the data argument must match the null given
  // when connecting.
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_after_paint), nullptr);
}

// As in the shell: the first frame painted after the server mapped the window.
gboolean on_map_event(GtkWidget* window, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&on_map_event), nullptr);
  // Connected only now, so frames painted before the window was mapped are not counted.
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(&on_after_paint), nullptr);
  // Asks for a redraw, so that a frame follows even if nothing else has changed.
  gtk_widget_queue_draw(window);
  // FALSE lets the event go on to the other handlers.
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  trace_startup("main entered");
  std::string page = "/startup.html";
  std::string uri;
  std::string trust;
  bool shell_settings = false;
  bool no_acceleration = false;
  WebKitCacheModel cache_model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--page=")) page = arg.substr(7);
    if (arg.starts_with("--uri=")) uri = arg.substr(6);
    if (arg.starts_with("--trust=")) trust = arg.substr(8);
    if (arg == "--shell-settings") shell_settings = true;
    if (arg == "--no-acceleration") no_acceleration = true;
    if (arg == "--cache-model=viewer") cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
    if (arg == "--cache-model=document-browser") cache_model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
  }
  g_set_prgname("chat.halvex.startup-bare");
  gtk_init(nullptr, nullptr);
  trace_startup("gtk initialised");

  gchar* data = g_build_filename(g_get_user_data_dir(), "chat.halvex.startup-bare", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "chat.halvex.startup-bare", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "process-swap-on-cross-site-navigation-enabled", TRUE, nullptr));
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, cache_model);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "halvex");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "halvex");
  webkit_web_context_register_uri_scheme(context, "halvex", &serve, nullptr, nullptr);
  if (!trust.empty()) {
    GTlsCertificate* cert = g_tls_certificate_new_from_file(trust.c_str(), nullptr);
    if (cert != nullptr) {
      webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
      g_object_unref(cert);
    }
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "halvex", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::halvex", G_CALLBACK(&on_message), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  if (shell_settings) {
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  }
  if (no_acceleration) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
  trace_startup("web view created");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "map-event", G_CALLBACK(&on_map_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  trace_startup("window created");

  const std::string target = uri.empty() ? "halvex://app" + page : uri;
  webkit_web_view_load_uri(view, target.c_str());
  trace_startup("load requested");
  gtk_main();
  return 0;
}
