#pragma once

// The native half of the command bridge under WebView2: the shared page
// script installed for every new document with its token, the web-message
// handler that admits and dispatches calls of the top document of window
// `main`, and the page's channels. Main thread, except where it says.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/com_ptr.h"
#include "core/config.h"
#include "host/app_builder.h"
#include "host/host.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

class PageBridge;

// A channel of one document: its messages are posted to the page in send
// order and only while that document is the one showing; once it is gone
// every send fails.
class WebMessageChannel final : public Channel {
 public:
  WebMessageChannel(std::uint32_t id, std::uint64_t document, std::string page_document, Host& host,
                    PageBridge& bridge)
      : id_(id), document_(document), page_document_(std::move(page_document)), host_(host), bridge_(bridge) {}
  std::uint32_t id() const override { return id_; }
  Status send_json(const Json& message) override;
  Status send_bytes(std::span<const std::uint8_t> bytes) override;
  void drop();

 private:
  Status deliver(std::string message);

  const std::uint32_t id_;
  const std::uint64_t document_;  // of the document that opened it
  const std::string page_document_;  // that document's own id
  Host& host_;
  PageBridge& bridge_;
  std::atomic<bool> dropped_{false};
};

class PageBridge {
 public:
  PageBridge(Host& host, const Config& config, const AppHooks& hooks);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Takes a new view: installs the script and the message handler there and
  // forgets the documents and channels of an earlier view. `ready` runs
  // once the script is in place for the view's next document (or could not
  // be installed), so the first navigation waits for it.
  Status attach(ICoreWebView2* view, std::function<void()> ready);
  // The view is going away: its channels are dropped, nothing more is posted.
  void detach();

  // Posts `json` to the top document when that document may use the bridge.
  void post_to_trusted_page(const std::string& json);

  // Posts an event to the document showing, named with that document's id.
  void post_event(std::string_view event, const Json& payload);

  // Posts `json` when `document` is still the one showing and it may use
  // the bridge: an answer or a channel message never reaches a document
  // other than the one that asked.
  void post_to_document(std::uint64_t document, const std::string& json);

  // The view starts to leave its document (a navigation the shell lets go
  // ahead). Where the runtime reports the commit of the next document
  // (ContentLoading), the document stays until then: the navigation may
  // still end without a new one (a download, a cancelled load). Without
  // that report, what the document asked for and its channels end here.
  void navigation_started();

  // Any thread; null when there is no such live channel.
  std::shared_ptr<Channel> channel(std::uint32_t id);

 private:
  void install_script();
  void script_settled();
  void content_loading();
  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void handle(std::string_view body, std::uint64_t call, const std::string& page_document, const std::string& source);
  void answer(std::string_view page_document, std::uint64_t call, const std::string& reply);
  bool page_trusted() const;
  void add_channel(std::uint32_t id, const std::string& page_document);
  void drop_channels();

  Host& host_;
  const Config& config_;
  const AppHooks& hooks_;
  ComPtr<ICoreWebView2> view_;
  EventRegistrationToken message_registration_{};
  EventRegistrationToken loading_registration_{};
  bool commits_reported_ = false;  // ContentLoading is registered
  std::wstring script_id_;         // the installed script, once the runtime named it
  std::function<void()> ready_;    // until the view's first script settled
  // Counts the documents of this and earlier views: a new view, a
  // navigation going ahead and a new document's first message each start
  // one, so late answers and channel messages of an earlier one are dropped.
  std::uint64_t document_ = 0;
  std::uint64_t install_sequence_ = 0;  // counts installed scripts
  std::uint64_t script_sequence_ = 0;   // of the one in place
  std::string installed_token_;    // in the script the next document gets
  std::string current_token_;      // of the document that last proved itself
  // The page's own id of the document that last proved itself; events
  // name it.
  std::string page_document_;
  // A new document was committed and has not spoken yet: its first
  // admitted message opens it, whichever script it runs.
  bool committed_ = false;
  std::mutex channels_mutex_;
  std::map<std::uint32_t, std::shared_ptr<WebMessageChannel>> channels_;
};

}  // namespace hx::win32
