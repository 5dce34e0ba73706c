// Channels through the page's shared-memory ring. The shell's web
// extension says hello for every new top-frame document; the shell replies
// with a fresh ring (a memfd passed along with the reply, so it reaches the
// very page that asked), and channels the document registers from then on
// write into it. Only the first hello after a trusted document committed
// gets one: the web process is not trusted to say hello only when it
// should. Every record names the channel's registration serial, so a
// message still in the ring when the document changes never reaches a
// channel of the next document that happens to reuse the id.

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

class ExtensionChannel final : public PageChannel {
 public:
  ExtensionChannel(std::uint32_t id, std::uint32_t serial, std::shared_ptr<PageRing> ring)
      : id_(id), serial_(serial), ring_(std::move(ring)), dropped_(std::make_shared<std::atomic<bool>>(false)) {}

  std::uint32_t id() const override { return id_; }

  Status send_json(const Json& message) override {
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return send(ring::Kind::kJson, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  Status send_bytes(std::span<const std::uint8_t> bytes) override { return send(ring::Kind::kBytes, bytes); }

  // A send waiting for room in the ring returns at once.
  void drop() override {
    dropped_->store(true);
    ring_->wake_writers();
  }

  std::expected<int, std::string> open_stream() override {
    return std::unexpected("this channel is not delivered as a stream");
  }

  void acknowledge(std::uint64_t) override {}

 private:
  Status send(ring::Kind kind, std::span<const std::uint8_t> payload) {
    if (dropped_->load()) return std::unexpected(channel_closed_text(id_));
    auto r = ring_->write(id_, serial_, kind, payload, dropped_);
    if (!r) {
      if (dropped_->load()) return std::unexpected(channel_closed_text(id_));
      return std::unexpected(fmt::format("channel {}: {}", id_, r.error()));
    }
    return {};
  }

  const std::uint32_t id_;
  const std::uint32_t serial_;
  std::shared_ptr<PageRing> ring_;
  const std::shared_ptr<std::atomic<bool>> dropped_;
};

// The extension skipped a message it had no room for.
void take_lost(GtkHost& host, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(t)"))) return;
  guint64 generation = 0;
  g_variant_get(params, "(t)", &generation);
  const auto& ring = host.channels().ring();
  if (ring && ring->generation() == generation) ring->note_lost();
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  return run_guarded("a message from the page's extension", [&]() -> gboolean {
    auto& host = *static_cast<GtkHost*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, ring::kLostMessage) == 0) {
      take_lost(host, message);
      return TRUE;
    }
    if (std::strcmp(name, ring::kHelloMessage) != 0) return FALSE;
    // The page that says hello has dropped whatever ring it held; channels
    // registered after a refusal go by the stream.
    auto refuse = [&](const std::string& why) {
      if (host.channels().take_refusal_log()) {
        log_line(fmt::format("[channels] общая память для каналов не создана: {}", why));
      }
      host.channels().set_ring(nullptr);
      webkit_user_message_send_reply(message, webkit_user_message_new(ring::kNoRingReply, nullptr));
      return TRUE;
    };
    if (!host.page_trusted()) return refuse("страница не из доверенных");
    if (!host.channels().take_hello()) return refuse("документ страницы уже получил свою");
    auto ring = PageRing::create(host, host.channel_io());
    if (!ring) return refuse(ring.error());
    (*ring)->attach(view);
    // The list owns what it holds: it gets a duplicate of the ring's fd.
    const int copy = ::fcntl((*ring)->fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return refuse(fmt::format("dup: {}", std::strerror(errno)));
    auto fds = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&copy, 1));
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(
                     ring::kRingMessage,
                     g_variant_new("(tt)", static_cast<guint64>(PageRing::kCapacity), (*ring)->generation()),
                     fds.get()));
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
