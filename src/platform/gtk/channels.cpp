#include "platform/gtk/channels.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/gtk/channel_ring.h"

namespace hx::gtk {

// The match is exact and case-sensitive; any other text, the empty one included, gives nullopt.
std::optional<ChannelTransport> channel_transport_named(std::string_view name) {
  if (name == "extension") return ChannelTransport::kExtension;
  if (name == "stream") return ChannelTransport::kStream;
  if (name == "evaluate") return ChannelTransport::kEvaluate;
  return std::nullopt;
}

const char* channel_transport_name(ChannelTransport transport) {
  switch (transport) {
    case ChannelTransport::kExtension: return "extension";
    case ChannelTransport::kStream: return "stream";
    case ChannelTransport::kEvaluate: return "evaluate";
  }
  // Reached only by a value outside the enumerators.
  return "stream";
}

ChannelRegistry::ChannelRegistry(ChannelTransport transport, GtkHost& host, WorkerPool& io)
    : transport_(transport), host_(host), io_(io) {}

ChannelRegistry::~ChannelRegistry() { drop_all(); }

ChannelRoute ChannelRegistry::add(std::uint32_t id) {
  ChannelRoute route{ChannelRoute::Kind::kEvaluate};
  std::shared_ptr<PageChannel> channel;
  if (transport_ == ChannelTransport::kExtension && ring_) {
    // A repeated id gets a fresh serial: registering channel 7 twice in a row gives 1, then 2, so
    // records of the two stay distinct.
    route = {ChannelRoute::Kind::kExtension, next_serial_++};
    channel = make_extension_channel(id, route.serial, ring_);
  } else if (transport_ != ChannelTransport::kEvaluate) {
    route = {ChannelRoute::Kind::kStream};
    channel = make_stream_channel(id, io_);
  } else {
    channel = make_evaluate_channel(id, host_);
  }
  if (!route_logged_) {
    route_logged_ = true;
    log_line(route.kind == ChannelRoute::Kind::kExtension ? "[channels] каналы страницы идут через общую память веб-расширения"
             : route.kind == ChannelRoute::Kind::kEvaluate ? "[channels] каналы страницы идут через выполнение скриптов"
             : transport_ == ChannelTransport::kExtension
                 ? "[channels] веб-расширение не ответило: каналы страницы идут потоком halvex://channel"
                 : "[channels] каналы страницы идут потоком halvex://channel");
  }
  std::shared_ptr<PageChannel> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = channels_[id];
    replaced = std::move(slot);
    slot = std::move(channel);
  }
  // A page may announce an id again; the earlier channel must fail its later sends.
  if (replaced) replaced->drop();
  return route;
}

void ChannelRegistry::set_ring(std::shared_ptr<PageRing> ring) {
  if (ring_) {
    ring_->close();
    ring_->attach(nullptr);
  }
  ring_ = std::move(ring);
}

bool ChannelRegistry::take_hello() { return std::exchange(hello_open_, false); }

bool ChannelRegistry::take_refusal_log() { return !std::exchange(refusal_logged_, true); }

std::shared_ptr<Channel> ChannelRegistry::find(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

std::expected<int, std::string> ChannelRegistry::open_stream(std::uint32_t id) {
  std::shared_ptr<PageChannel> channel;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return std::unexpected(fmt::format("no channel {}", id));
    channel = it->second;
  }
  return channel->open_stream();
}

void ChannelRegistry::acknowledge(std::uint32_t id, std::uint64_t consumed) {
  std::shared_ptr<PageChannel> channel;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    // A report for a dropped channel is ignored.
    if (it == channels_.end()) return;
    channel = it->second;
  }
  channel->acknowledge(consumed);
}

void ChannelRegistry::drop_all() {
  std::map<std::uint32_t, std::shared_ptr<PageChannel>> old;
  {
    std::lock_guard lock(mutex_);
    old.swap(channels_);
  }
  for (auto& [id, channel] : old) channel->drop();
  set_ring(nullptr);
  route_logged_ = false;
  refusal_logged_ = false;
  hello_open_ = true;
}

}  // namespace hx::gtk
