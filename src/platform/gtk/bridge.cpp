#include "platform/gtk/bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/bridge_codec.h"
#include "host/bridge_script.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "core/guard.h"
#include "core/thread_name.h"
#include "host/dispatcher.h"
#include "core/random_token.h"
#include "core/url.h"
#include "platform/gtk/startup_trace.h"

namespace hx::gtk {

namespace {

constexpr const char* kHandlerName = "halvex";

// A reply WebKit waits for. It is answered and released on the main thread
// only; when the last owner goes away elsewhere, the release is sent there.
class ReplyHandle {
 public:
  ReplyHandle(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::retain(context)) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  void answer(const std::string& text) {
    const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  ScopedPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  GObjectPtr<JSCContext> context_;
};

std::shared_ptr<ReplyHandle> make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::shared_ptr<ReplyHandle>(new ReplyHandle(reply, context), [](ReplyHandle* r) {
    if (is_main_thread()) {
      delete r;
      return;
    }
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<ReplyHandle*>(p);
          return G_SOURCE_REMOVE;
        },
        r);
  });
}

}  // namespace

struct PendingReply {
  std::shared_ptr<ReplyHandle> handle;
};

Bridge::Bridge(GtkHost& host) : host_(host) {}

Bridge::~Bridge() = default;

void Bridge::ScriptTraits::close(WebKitUserScript* script) noexcept { webkit_user_script_unref(script); }

void Bridge::attach(WebKitUserContentManager* manager) {
  manager_ = manager;
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName, nullptr);
  g_signal_connect(manager_, "script-message-with-reply-received::halvex", G_CALLBACK(&Bridge::on_message), this);
  install_script();
}

// Where WebKit may inject the script at all: the service hosts and the
// shell's own content. WebKit's patterns cannot name a port (one with a port
// matches nothing; one without matches every port), so the script itself
// then compares the document's origin with the exact list, and the token
// counts only for a document the access check trusts.
std::vector<std::string> Bridge::injection_patterns() const {
  std::vector<std::string> patterns;
  for (const auto& name : host_.config().service_hosts) {
    auto url = parse_url("https://" + name + "/");
    if (url && url->host) patterns.push_back("https://" + url->host->text + "/*");
  }
  patterns.push_back(host_.config().access.local_origin + "/*");
  return patterns;
}

void Bridge::install_script() {
  if (script_) webkit_user_content_manager_remove_script(manager_, script_.get());
  installed_token_ = random_token();
  const std::string source = bridge_page_script(host_.config(), installed_token_, "webkit");
  const auto patterns = injection_patterns();
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  script_.reset(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
  webkit_user_content_manager_add_script(manager_, script_.get());
}

void Bridge::on_document_committed() {
  // A document the access check does not trust holds no token that counts,
  // whatever reached it.
  current_token_ = host_.page_trusted() ? installed_token_ : std::string();
  stream_tickets_.clear();
  install_script();
}

bool Bridge::is_current_token(std::string_view token) const { return same_token(token, current_token_); }

bool Bridge::take_stream_ticket(std::uint32_t channel, std::string_view ticket) {
  auto it = stream_tickets_.find(channel);
  if (it == stream_tickets_.end() || !same_token(ticket, it->second)) return false;
  stream_tickets_.erase(it);
  return true;
}

void Bridge::evaluate_for_trusted_page(const std::string& script) {
  WebKitWebView* view = host_.web_view();
  if (view == nullptr || !host_.page_trusted()) return;
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

int Bridge::on_message(WebKitUserContentManager*, void* value, void* reply, void* self) {
  return run_guarded("the bridge's message handler", [&]() -> int {
    trace_startup("first page message");
    auto* bridge = static_cast<Bridge*>(self);
    auto* js = static_cast<JSCValue*>(value);
    PendingReply pending{make_reply(static_cast<WebKitScriptMessageReply*>(reply), jsc_value_get_context(js))};
    // Any frame of any page can post here. Reading a string out of the
    // engine costs time in its length, so the length and the token are
    // checked on the engine's own value first: a message without the current
    // token is never read, let alone parsed.
    if (!jsc_value_is_string(js)) {
      pending.handle->answer("e" + std::string("malformed bridge message"));
      return TRUE;
    }
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(js, "length"));
    if (!length || !jsc_value_is_number(length.get()) ||
        jsc_value_to_double(length.get()) > static_cast<double>(kMaxPageMessageChars)) {
      pending.handle->answer("e" + std::string(kOversizedMessage));
      return TRUE;
    }
    auto head = GObjectPtr<JSCValue>::adopt(jsc_value_object_invoke_method(
        js, "slice", G_TYPE_INT, 0, G_TYPE_INT, static_cast<int>(kPageTokenChars), G_TYPE_NONE));
    GCharPtr presented(head && jsc_value_is_string(head.get()) ? jsc_value_to_string(head.get()) : nullptr);
    if (!presented || !bridge->is_current_token(presented.get())) {
      pending.handle->answer("e" + std::string(kRefusedMessage));
      return TRUE;
    }
    GCharPtr text(jsc_value_to_string(js));
    const std::string_view whole = text ? std::string_view(text.get()) : std::string_view();
    bridge->handle(whole.size() > kPageTokenChars ? whole.substr(kPageTokenChars) : std::string_view(),
                   std::move(pending));
    return TRUE;
  });
}

void Bridge::handle(std::string_view body, PendingReply reply) {
  auto message = parse_page_message(body);
  if (!message) return reply.handle->answer("e" + message.error());

  // The token proved the top frame's injected script sent it; the address
  // proves that document's origin may use the bridge at all.
  const bool admitted = host_.page_trusted();
  if (message->kind == PageMessageKind::kChannel) {
    if (!admitted) return reply.handle->answer("e" + acl_refusal("channel"));
    const ChannelRoute route = host_.channels().add(message->channel);
    if (route.kind == ChannelRoute::Kind::kExtension) return reply.handle->answer("r" + std::to_string(route.serial));
    if (route.kind == ChannelRoute::Kind::kEvaluate) return reply.handle->answer("rnull");
    // The stream is fetched by address, which the page can read back (its
    // resource timing lists it), so it carries a ticket of its own that
    // opens that one stream once, never the page token.
    std::string ticket = random_token();
    stream_tickets_[message->channel] = ticket;
    return reply.handle->answer("r" + dump_for_page(Json(std::move(ticket))));
  }
  if (message->kind == PageMessageKind::kAck) {
    if (admitted) host_.channels().acknowledge(message->channel, message->consumed);
    return reply.handle->answer("rnull");
  }
  if (!admitted) return reply.handle->answer(encode_reply(std::unexpected(acl_refusal(message->command))));
  if (!host_.hooks().dispatch) {
    return reply.handle->answer(encode_reply(std::unexpected("Command " + message->command + " not found")));
  }

  GtkHost* host = &host_;
  Invocation call{std::move(message->command), std::move(message->args), "main", host_.page().uri(),
                  [host, handle = std::move(reply.handle)](CommandResult result) mutable {
                    std::string answer = encode_reply(result);
                    if (is_main_thread()) {
                      trace_startup("first answer");
                      return handle->answer(answer);
                    }
                    host->post_main([handle = std::move(handle), answer = std::move(answer)] {
                      trace_startup("first answer");
                      handle->answer(answer);
                    });
                  }};
  host_.hooks().dispatch(host_, std::move(call));
}

}  // namespace hx::gtk
