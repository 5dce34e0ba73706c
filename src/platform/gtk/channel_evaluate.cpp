// Channels delivered by script evaluation: JSON as a literal, bytes as
// Base64 that the page decodes. Simple and slower than the stream; kept as
// the benchmark's comparison and as a fallback.

#include <glib.h>

#include <atomic>

#include "platform/gtk/bridge.h"
#include "host/bridge_codec.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"

namespace hx::gtk {

namespace {

class EvaluateChannel final : public PageChannel {
 public:
  EvaluateChannel(std::uint32_t id, GtkHost& host) : id_(id), host_(host) {}

  std::uint32_t id() const override { return id_; }

  Status send_json(const Json& message) override { return deliver("0," + dump_for_page(message)); }

  Status send_bytes(std::span<const std::uint8_t> bytes) override {
    const GCharPtr b64(g_base64_encode(bytes.data(), bytes.size()));
    std::string args = "1,\"";
    args += b64.get();
    args += '"';
    return deliver(args);
  }

  void drop() override { dropped_.store(true); }

  std::expected<int, std::string> open_stream() override {
    return std::unexpected("this channel is not delivered as a stream");
  }

  void acknowledge(std::uint64_t) override {}

 private:
  Status deliver(const std::string& args) {
    if (dropped_.load()) return std::unexpected(channel_closed_text(id_));
    std::string script = "window.__halvexNative.data(" + std::to_string(id_) + "," + args + ")";
    GtkHost* host = &host_;
    // Posted in send order, so the page sees the channel's messages in order.
    host_.post_main([host, script = std::move(script)] { host->bridge().evaluate_for_trusted_page(script); });
    return {};
  }

  const std::uint32_t id_;
  GtkHost& host_;
  std::atomic<bool> dropped_{false};
};

}  // namespace

std::shared_ptr<PageChannel> make_evaluate_channel(std::uint32_t id, GtkHost& host) {
  return std::make_shared<EvaluateChannel>(id, host);
}

}  // namespace hx::gtk
