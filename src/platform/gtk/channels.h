#pragma once

// The page's channels. The page announces each one it creates; a capture
// then looks it up by id and sends from its own thread. With the extension
// transport messages go through the page's shared-memory ring, which our
// web extension drains inside the web process; with the stream transport
// (also the extension's fallback when it never said hello) every channel
// has a socket whose read end WebKit hands to the page as a response body;
// with the evaluate transport messages travel as script calls. Everything
// of one document is dropped when the top frame commits another one, so
// later sends fail; the ring goes with it, so a document that never says
// hello cannot write into its predecessor's memory.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/bridge_codec.h"
#include "platform/gtk/runtime.h"
#include "core/config.h"
#include "host/host.h"
#include "host/pools.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace hx::gtk {

class GtkHost;
class PageRing;

// How one channel reaches the page, as its registration reply tells it.
struct ChannelRoute {
  enum class Kind { kExtension, kStream, kEvaluate } kind;
  std::uint32_t serial = 0;  // the extension's records name the registration
};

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
  ChannelRoute add(std::uint32_t id);
  // The page's web extension is up with this ring (main thread); null when
  // the page's process went away.
  void set_ring(std::shared_ptr<PageRing> ring);
  // The ring of the current document, or null (main thread).
  const std::shared_ptr<PageRing>& ring() const { return ring_; }
  // Whether a hello may be answered with a ring: the first one after the
  // top frame committed a document, once (main thread).
  bool take_hello();
  // Whether the refusal of a hello is still to be logged for this
  // document; true once (main thread).
  bool take_refusal_log();
  // Any thread; null when there is no such live channel.
  std::shared_ptr<Channel> find(std::uint32_t id);
  // The page's request for the channel's stream (main thread).
  std::expected<int, std::string> open_stream(std::uint32_t id);
  // The page's report of how much of a stream it has read (main thread).
  void acknowledge(std::uint32_t id, std::uint64_t consumed);
  // The top frame committed another document, or the view is going: drops
  // every channel and the ring, whose later writes fail, and lets the next
  // document's hello in.
  void drop_all();

 private:
  ChannelTransport transport_;
  GtkHost& host_;
  WorkerPool& io_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<PageChannel>> channels_;
  std::shared_ptr<PageRing> ring_;  // main thread
  std::uint32_t next_serial_ = 1;   // main thread
  bool route_logged_ = false;       // main thread; once per document
  bool hello_open_ = false;         // main thread; the current document has not said hello yet
  bool refusal_logged_ = false;     // main thread; once per document
};

// The three transports.
std::shared_ptr<PageChannel> make_extension_channel(std::uint32_t id, std::uint32_t serial,
                                                    std::shared_ptr<PageRing> ring);
std::shared_ptr<PageChannel> make_stream_channel(std::uint32_t id, WorkerPool& io);
std::shared_ptr<PageChannel> make_evaluate_channel(std::uint32_t id, GtkHost& host);

// Points the context at the shell's web extension and hands it the trusted
// origins (before the first web process starts).
void load_channel_extension(WebKitWebContext* context, const Config& config);

// Listens for the page's web extension saying hello and hands it a ring
// (main thread, once the view exists).
void connect_channel_extension(GtkHost& host);

}  // namespace hx::gtk
