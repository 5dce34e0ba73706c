#include "platform/win32/page_bridge.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/access.h"
#include "core/log.h"
#include "core/random_token.h"
#include "core/win_text.h"
#include "host/bridge_codec.h"
#include "host/bridge_script.h"
#include "host/dispatcher.h"
#include "host/web_message.h"
#include "imaging/data_url.h"
#include "platform/win32/co_task_string.h"
#include "platform/win32/com_object.h"

namespace hx::win32 {

namespace {

// The page's "<call>:<document>:" prefix takes at most this many characters
// on top of the longest message the page sends.
constexpr std::size_t kCallPrefixChars = 17 + gtk::kDocumentIdChars + 1;

}  // namespace

Status WebMessageChannel::send_json(const Json& message) {
  return deliver(gtk::json_data_web_message(page_document_, id_, message));
}

Status WebMessageChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  return deliver(gtk::bytes_data_web_message(page_document_, id_, base64_encode(bytes)));
}

void WebMessageChannel::drop() { dropped_.store(true); }

Status WebMessageChannel::deliver(std::string message) {
  if (dropped_.load()) return std::unexpected(gtk::channel_closed_text(id_));
  PageBridge* bridge = &bridge_;
  // Posted in send order, so the page sees the channel's messages in order.
  host_.post_main([bridge, document = document_, message = std::move(message)] {
    bridge->post_to_document(document, message);
  });
  return {};
}

PageBridge::PageBridge(Host& host, const Config& config, const AppHooks& hooks)
    : host_(host), config_(config), hooks_(hooks) {}

PageBridge::~PageBridge() { detach(); }

Status PageBridge::attach(ICoreWebView2* view, std::function<void()> ready) {
  detach();
  ready_ = std::move(ready);
  view->AddRef();
  view_ = ComPtr<ICoreWebView2>(view);
  ++document_;
  current_token_.clear();
  page_document_.clear();
  committed_ = false;
  installed_token_ = random_token();
  auto received = make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        on_message(args);
        return S_OK;
      });
  const HRESULT hr = view_->add_WebMessageReceived(received.get(), &message_registration_);
  if (FAILED(hr)) return std::unexpected(fmt::format("add_WebMessageReceived: {}", hresult_text(hr)));
  // Raised when the next document is committed, before anything of it runs
  // (its document-created scripts included).
  auto loading = make_callback<ICoreWebView2ContentLoadingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        content_loading();
        return S_OK;
      });
  const HRESULT loading_added = view_->add_ContentLoading(loading.get(), &loading_registration_);
  commits_reported_ = SUCCEEDED(loading_added);
  if (!commits_reported_) report_error(fmt::format("[webview2] add_ContentLoading: {}", hresult_text(loading_added)));
  install_script();
  return {};
}

void PageBridge::detach() {
  drop_channels();
  if (!view_) return;
  view_->remove_WebMessageReceived(message_registration_);
  if (commits_reported_) view_->remove_ContentLoading(loading_registration_);
  commits_reported_ = false;
  view_.reset();
  script_id_.clear();
  script_sequence_ = 0;
  ready_ = nullptr;
  ++document_;
}

// The script carries the token the next document will hold. The runtime
// installs it later, when it names it: until then new documents do not get
// it, so the script it replaces stays in place until that moment and is
// removed only then. A document created in between runs the older one and
// presents the token it proved itself with, which still counts.
void PageBridge::install_script() {
  if (!view_) return;
  const std::uint64_t installed = ++install_sequence_;
  auto done = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [this, installed, view = view_.get()](HRESULT hr, LPCWSTR id) -> HRESULT {
        if (view != view_.get()) return S_OK;
        if (FAILED(hr) || id == nullptr) {
          report_error(fmt::format("[webview2] AddScriptToExecuteOnDocumentCreated: {}", hresult_text(hr)));
        } else if (installed > script_sequence_) {
          // The newest that arrived replaces the one in place, even when a
          // newer one is still on its way: its token is the one that counts.
          if (!script_id_.empty()) view_->RemoveScriptToExecuteOnDocumentCreated(script_id_.c_str());
          script_id_ = id;
          script_sequence_ = installed;
        } else {
          view_->RemoveScriptToExecuteOnDocumentCreated(id);
        }
        script_settled();
        return S_OK;
      });
  const std::string source = gtk::bridge_page_script(config_, installed_token_, "webview2");
  const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(widen(source).c_str(), done.get());
  if (FAILED(hr)) {
    report_error(fmt::format("[webview2] AddScriptToExecuteOnDocumentCreated: {}", hresult_text(hr)));
    script_settled();
  }
}

// The first document waits for the first script; a view whose script
// cannot be installed still shows its page, without the bridge.
void PageBridge::script_settled() {
  if (!ready_) return;
  auto ready = std::move(ready_);
  ready_ = nullptr;
  ready();
}

bool PageBridge::page_trusted() const {
  if (!view_) return false;
  LPWSTR raw = nullptr;
  const HRESULT hr = view_->get_Source(&raw);
  return is_page_trusted(config_, "main", take_co_string(hr, raw));
}

void PageBridge::post_to_trusted_page(const std::string& json) {
  if (!view_) return;
  if (!page_trusted()) {
    // The window left the page the channels belong to.
    drop_channels();
    return;
  }
  view_->PostWebMessageAsJson(widen(json).c_str());
}

void PageBridge::post_event(std::string_view event, const Json& payload) {
  post_to_trusted_page(gtk::event_web_message(page_document_, event, payload));
}

void PageBridge::post_to_document(std::uint64_t document, const std::string& json) {
  if (document == document_) post_to_trusted_page(json);
}

void PageBridge::navigation_started() {
  if (commits_reported_) return;
  ++document_;
  drop_channels();
}

// The document before is gone: what it asked for and its channels end, and
// the next admitted message opens the new one. Its token stops counting
// once the newest script is in place, since the new document runs that one;
// while the newest is still being installed, the new document runs the
// script before it and presents the same token as the old one did.
void PageBridge::content_loading() {
  ++document_;
  drop_channels();
  committed_ = true;
  page_document_.clear();
  if (script_sequence_ == install_sequence_) current_token_.clear();
}

void PageBridge::answer(std::string_view page_document, std::uint64_t call, const std::string& reply) {
  if (view_) view_->PostWebMessageAsJson(widen(gtk::reply_web_message(page_document, call, reply)).c_str());
}

// Only the top document of the main window posts here (the runtime does not
// pass on its frames' messages); the address the runtime reports for the
// sender must be a trusted page and the message must open with a token one
// of this view's documents was given. A document's first call proves it is
// the current one: the token of the document before it stops counting, its
// channels are dropped, and the next document gets a fresh token.
void PageBridge::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  HRESULT hr = args->get_Source(&raw);
  const std::string source = take_co_string(hr, raw);
  raw = nullptr;
  hr = args->TryGetWebMessageAsString(&raw);
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> text_owned(raw, &CoTaskMemFree);
  // Not the bridge's: it posts strings only, and nothing names a call to answer.
  if (FAILED(hr) || !text_owned) return;
  // Any document of the window can post here, so nothing beyond the call
  // number and the token is converted before the length (in UTF-16 units,
  // as the page measures its limit and the runtime hands the string over)
  // and the token have passed.
  const std::wstring_view posted(text_owned.get());
  const std::string head = narrow(posted.substr(0, kCallPrefixChars + gtk::kPageTokenChars));
  const auto numbered = gtk::split_numbered_message(head);
  if (!numbered) return;
  const std::string page_document(numbered->document);
  if (posted.size() > gtk::kMaxPageMessageChars + kCallPrefixChars) {
    return answer(page_document, numbered->call, "e" + std::string(gtk::kOversizedMessage));
  }
  const std::string_view presented = numbered->text.substr(0, gtk::kPageTokenChars);
  const bool fresh = gtk::same_token(presented, installed_token_);
  const bool current = gtk::same_token(presented, current_token_);
  if (!is_page_trusted(config_, "main", source) || (!fresh && !current)) {
    return answer(page_document, numbered->call, "e" + std::string(gtk::kRefusedMessage));
  }
  if (fresh) {
    // Without commit reports this message is the first sign of a new document.
    if (!committed_) {
      drop_channels();
      ++document_;
    }
    current_token_ = installed_token_;
    installed_token_ = random_token();
    install_script();
  }
  if (fresh || committed_) {
    committed_ = false;
    page_document_ = page_document;
  }
  // The call number is ASCII digits, the document id and the token ASCII
  // hexadecimal, so their characters and bytes are one for one.
  const std::size_t body_at = head.size() - numbered->text.size() + gtk::kPageTokenChars;
  handle(narrow(posted.substr(std::min(body_at, posted.size()))), numbered->call, page_document, source);
}

void PageBridge::handle(std::string_view body, std::uint64_t call, const std::string& page_document,
                        const std::string& source) {
  auto message = gtk::parse_page_message(body);
  if (!message) return answer(page_document, call, "e" + message.error());
  if (message->kind == gtk::PageMessageKind::kChannel) {
    add_channel(message->channel, page_document);
    return answer(page_document, call, "rnull");
  }
  // Stream acknowledgements belong to WebKit's stream transport.
  if (message->kind == gtk::PageMessageKind::kAck) return answer(page_document, call, "rnull");
  if (!hooks_.dispatch) {
    return answer(page_document, call,
                  gtk::encode_reply(std::unexpected("Command " + message->command + " not found")));
  }
  Host* host = &host_;
  const std::uint64_t document = document_;
  Invocation invocation{std::move(message->command), std::move(message->args), "main", source,
                        [this, host, call, document, page_document](CommandResult result) {
                          std::string reply =
                              gtk::reply_web_message(page_document, call, gtk::encode_reply(result));
                          // A document that was left meanwhile has no one to take it, and the
                          // one showing now never asked.
                          host->post_main([this, document, reply = std::move(reply)] {
                            post_to_document(document, reply);
                          });
                        }};
  hooks_.dispatch(host_, std::move(invocation));
}

void PageBridge::add_channel(std::uint32_t id, const std::string& page_document) {
  auto channel = std::make_shared<WebMessageChannel>(id, document_, page_document, host_, *this);
  std::shared_ptr<WebMessageChannel> replaced;
  {
    std::lock_guard lock(channels_mutex_);
    auto& slot = channels_[id];
    replaced = std::move(slot);
    slot = std::move(channel);
  }
  if (replaced) replaced->drop();
}

std::shared_ptr<Channel> PageBridge::channel(std::uint32_t id) {
  std::lock_guard lock(channels_mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

void PageBridge::drop_channels() {
  std::map<std::uint32_t, std::shared_ptr<WebMessageChannel>> old;
  {
    std::lock_guard lock(channels_mutex_);
    old.swap(channels_);
  }
  for (auto& [id, channel] : old) channel->drop();
}

}  // namespace hx::win32
