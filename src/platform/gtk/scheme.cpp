/*
 * Answers page requests for the host's private scheme. The handler parses the address and branches
 * on its host part: "app" looks a path up in the bundled content, "channel" hands over the read
 * side of a channel as an endless stream, and anything else fails with not found. The GtkHost
 * given at registration travels along as the callback's raw data pointer, so it must outlive the
 * web context's use of the scheme.
 */
#include "platform/gtk/scheme.h"

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <string>
#include <string_view>

#include "platform/gtk/bridge.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "core/guard.h"
#include "core/trusted_pages.h"

namespace hx::gtk {

namespace {

// Ends the request with an error in GIO's I/O error domain. WebKit makes its own copy, so the
// local error is freed on return.
void fail(WebKitURISchemeRequest* request, int code, const std::string& text) {
  const ScopedPtr<GError, g_error_free> error(g_error_new_literal(G_IO_ERROR, code, text.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The value of `key` in a query of the form a=b&c=d (no escaping is used).
std::string_view query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    // The '=' check stops prefix matches: for key "t", "tt=1" is skipped while "t=abc" gives
    // "abc". An absent key and an empty value both give an empty view, and the result points into
    // the caller's query text.
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=') {
      return pair.substr(key.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

void serve_local(WebKitURISchemeRequest* request, GtkHost& host, std::string_view path) {
  const auto& content = host.options().local_content;
  auto file = content ? content(path) : std::nullopt;
  if (!file) return fail(request, G_IO_ERROR_NOT_FOUND, "not found");
  auto stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr));
  const std::string mime(file->mime_type);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(file->bytes.size()), mime.c_str());
}

void serve_channel(WebKitURISchemeRequest* request, GtkHost& host, std::string_view path, std::string_view query) {
  std::uint32_t id = 0;
  const auto digits = path.substr(path.starts_with('/') ? 1 : 0);
  // The whole text must be a number: "/12" gives 12, while "/12x" stops before the end, and "/-1"
  // or a value above 4294967295 sets an error code.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return fail(request, G_IO_ERROR_NOT_FOUND, "no such channel");
  }
  // Only the bridge script of the current document got the ticket, in the
  // reply to its own announcement of the channel; an iframe or another page
  // cannot attach to its channels, and a ticket read back later is spent.
  if (!host.bridge().take_stream_ticket(id, query_value(query, "t")) || !host.page_trusted()) {
    return fail(request, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
  }
  auto fd = host.channels().open_stream(id);
  if (!fd) return fail(request, G_IO_ERROR_NOT_FOUND, fd.error());

  // TRUE makes the stream own the descriptor and close it. The length of -1 below means unknown,
  // since a channel has no size in advance.
  auto stream = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(*fd, TRUE));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), -1));
  webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string origin = page_origin(host.page().uri());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  run_guarded("the private scheme's request handler", [&] {
    auto& host = *static_cast<GtkHost*>(data);
    // The ENCODED flag leaves percent escapes as they are, so content is looked up by its escaped
    // path. The three views below point into this GUri, which has to live until the serving call
    // returns.
    const GUriPtr parsed(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) return fail(request, G_IO_ERROR_INVALID_ARGUMENT, "bad address");
    GUri* uri = parsed.get();
    const std::string_view authority = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
    const std::string_view path = g_uri_get_path(uri) != nullptr ? g_uri_get_path(uri) : "";
    const std::string_view query = g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "";
    if (authority == "app") {
      serve_local(request, host, path.empty() ? "/" : path);
    } else if (authority == "channel") {
      serve_channel(request, host, path, query);
    } else {
      fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    }
  });
}

}  // namespace

void register_scheme(WebKitWebContext* context, GtkHost& host) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kSchemeName);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kSchemeName);
  webkit_web_context_register_uri_scheme(context, kSchemeName, &on_request, &host, nullptr);
}

}  // namespace hx::gtk
