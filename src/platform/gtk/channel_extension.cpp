// Channels through the page's shared-memory ring. The shell's web
// extension says hello from every web page it sees; for the main view's
// page the shell answers with a fresh ring (a memfd passed along with the
// user message), and channels the page registers from then on write into
// it. Every record names the channel's registration serial, so a message
// still in the ring when the document changes never reaches a channel of
// the next document that happens to reuse the id.

#include <fcntl.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/guard.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/gtk/channel_ring.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"

namespace hx::gtk {

namespace {

constexpr const char* kHelloName = "hx-hello";
constexpr const char* kRingName = "hx-ring";

class ExtensionChannel final : public PageChannel {
 public:
  ExtensionChannel(std::uint32_t id, std::uint32_t serial, std::shared_ptr<PageRing> ring)
      : id_(id), serial_(serial), ring_(std::move(ring)) {}

  std::uint32_t id() const override { return id_; }

  Status send_json(const Json& message) override {
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return send(ring::Kind::kJson, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  Status send_bytes(std::span<const std::uint8_t> bytes) override { return send(ring::Kind::kBytes, bytes); }

  void drop() override { dropped_.store(true); }

  std::expected<int, std::string> open_stream() override {
    return std::unexpected("this channel is not delivered as a stream");
  }

  void acknowledge(std::uint64_t) override {}

 private:
  Status send(ring::Kind kind, std::span<const std::uint8_t> payload) {
    if (dropped_.load()) return std::unexpected(channel_closed_text(id_));
    auto r = ring_->write(id_, serial_, kind, payload);
    if (!r) return std::unexpected(fmt::format("channel {}: {}", id_, r.error()));
    return {};
  }

  const std::uint32_t id_;
  const std::uint32_t serial_;
  std::shared_ptr<PageRing> ring_;
  std::atomic<bool> dropped_{false};
};

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  return run_guarded("a message from the page's extension", [&]() -> gboolean {
    auto& host = *static_cast<GtkHost*>(data);
    if (std::strcmp(webkit_user_message_get_name(message), kHelloName) != 0) return FALSE;
    // A hello comes once per web page, so a new one means a new web process
    // (or a reloaded one): the old ring has no reader left.
    auto ring = PageRing::create(host, host.channel_io());
    if (!ring) {
      log_line(fmt::format("[channels] общая память для каналов не создана: {}", ring.error()));
      host.channels().set_ring(nullptr);
      return TRUE;
    }
    (*ring)->attach(view);
    // The list owns what it holds: it gets a duplicate of the ring's fd.
    const int copy = ::fcntl((*ring)->fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      log_line(fmt::format("[channels] общая память для каналов не создана: dup: {}", std::strerror(errno)));
      host.channels().set_ring(nullptr);
      return TRUE;
    }
    auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&copy, 1));
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new_with_fd_list(kRingName, g_variant_new("(t)", static_cast<guint64>(PageRing::kCapacity)),
                                             fds.get()),
        nullptr, nullptr, nullptr);
    host.channels().set_ring(std::move(*ring));
    return TRUE;
  });
}

}  // namespace

std::shared_ptr<PageChannel> make_extension_channel(std::uint32_t id, std::uint32_t serial,
                                                    std::shared_ptr<PageRing> ring) {
  return std::make_shared<ExtensionChannel>(id, serial, std::move(ring));
}

void connect_channel_extension(GtkHost& host) {
  if (host.options().channel_transport != ChannelTransport::kExtension) return;
  g_signal_connect(host.web_view(), "user-message-received", G_CALLBACK(&on_user_message), &host);
}

}  // namespace hx::gtk
