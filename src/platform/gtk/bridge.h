#pragma once

// The native half of the command bridge: the injected script with its
// per-document token, the message handler that admits and dispatches
// calls, and script evaluation for events and evaluated channel messages.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/scoped.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserScript WebKitUserScript;

namespace hx::gtk {

class GtkHost;

class Bridge {
 public:
  explicit Bridge(GtkHost& host);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the message handler and installs the script for the first
  // document.
  void attach(WebKitUserContentManager* manager);

  // The top frame committed a new document: it holds the token installed
  // last, which becomes the only one accepted; the next document gets a
  // fresh one.
  void on_document_committed();

  // Whether `token` is the one the current document was given (and that
  // document is trusted).
  bool is_current_token(std::string_view token) const;

  // Whether `ticket` opens the stream of `channel`; each ticket works once.
  bool take_stream_ticket(std::uint32_t channel, std::string_view ticket);

  // Runs `script` in the top frame when its document may use the bridge.
  void evaluate_for_trusted_page(const std::string& script);

 private:
  std::vector<std::string> injection_patterns() const;
  void install_script();
  void handle(std::string_view text, struct PendingReply reply);
  static int on_message(WebKitUserContentManager* manager, void* value, void* reply, void* self);

  GtkHost& host_;
  WebKitUserContentManager* manager_ = nullptr;  // owned by the web view
  struct ScriptTraits {
    using Handle = WebKitUserScript*;
    static constexpr WebKitUserScript* invalid() noexcept { return nullptr; }
    static void close(WebKitUserScript* script) noexcept;
  };
  Scoped<ScriptTraits> script_;
  std::string installed_token_;
  std::string current_token_;
  std::map<std::uint32_t, std::string> stream_tickets_;  // channel -> its unused ticket
};

}  // namespace hx::gtk
