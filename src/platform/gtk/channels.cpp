#include "platform/gtk/channels.h"

#include <fmt/format.h>

#include <vector>

namespace hx::gtk {

ChannelRegistry::ChannelRegistry(ChannelTransport transport, GtkHost& host, WorkerPool& io)
    : transport_(transport), host_(host), io_(io) {}

ChannelRegistry::~ChannelRegistry() { drop_all(); }

void ChannelRegistry::add(std::uint32_t id) {
  auto channel = transport_ == ChannelTransport::kStream ? make_stream_channel(id, io_)
                                                         : make_evaluate_channel(id, host_);
  std::shared_ptr<PageChannel> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = channels_[id];
    replaced = std::move(slot);
    slot = std::move(channel);
  }
  if (replaced) replaced->drop();
}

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
}

}  // namespace hx::gtk
