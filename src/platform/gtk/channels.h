#pragma once

// The page's channels. The page announces each one it creates; a capture
// then looks it up by id and sends from its own thread. With the stream
// transport every channel has a socket whose read end WebKit hands to the
// page as a response body; with the evaluate transport messages travel as
// script calls. Everything of one document is dropped when the top frame
// commits another one, so later sends fail.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/bridge_codec.h"
#include "platform/gtk/runtime.h"
#include "host/host.h"
#include "host/pools.h"

namespace hx::gtk {

class GtkHost;

// What the registry needs of every kind of channel.
class PageChannel : public Channel {
 public:
  // The page is gone or let go of it: every later send fails.
  virtual void drop() = 0;
  // The read end for the page's stream request (stream transport only).
  virtual std::expected<int, std::string> open_stream() = 0;
  // The page has read `consumed` stream bytes in all (stream transport).
  virtual void acknowledge(std::uint64_t consumed) = 0;
};

class ChannelRegistry {
 public:
  ChannelRegistry(ChannelTransport transport, GtkHost& host, WorkerPool& io);
  ~ChannelRegistry();

  // The current document created channel `id` (main thread).
  void add(std::uint32_t id);
  // Any thread; null when there is no such live channel.
  std::shared_ptr<Channel> find(std::uint32_t id);
  // The page's request for the channel's stream (main thread).
  std::expected<int, std::string> open_stream(std::uint32_t id);
  // The page's report of how much of a stream it has read (main thread).
  void acknowledge(std::uint32_t id, std::uint64_t consumed);
  void drop_all();

 private:
  ChannelTransport transport_;
  GtkHost& host_;
  WorkerPool& io_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<PageChannel>> channels_;
};

// The two transports.
std::shared_ptr<PageChannel> make_stream_channel(std::uint32_t id, WorkerPool& io);
std::shared_ptr<PageChannel> make_evaluate_channel(std::uint32_t id, GtkHost& host);

}  // namespace hx::gtk
