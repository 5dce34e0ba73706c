#pragma once

// The shared-memory ring of one web page: the shell writes channel messages
// into a memfd that the page's web extension maps and drains. After each
// batch of writes one wake-up message goes to the page (never more than one
// in flight); its reply says the extension has drained, which frees room
// and, if more was written meanwhile, sends the next wake-up.
//
// Sending threads write straight into the ring and wait off the main
// thread when it is full. The main thread never waits: when its message
// cannot go in at once it is queued and a job on the channel I/O pool
// writes it, and later sends from any thread line up behind it, so no
// message overtakes another.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/scoped.h"
#include "core/unique_fd.h"
#include "host/channel_ring.h"
#include "host/pools.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace hx {
class Host;
}

namespace hx::gtk {

// A shared mapping, unmapped exactly once.
struct MappingTraits {
  struct Handle {
    std::byte* data;
    std::size_t size;
    bool operator==(const Handle&) const = default;
  };
  static constexpr Handle invalid() noexcept { return {nullptr, 0}; }
  static void close(Handle h) noexcept;
};
using ScopedMapping = Scoped<MappingTraits>;

class PageRing : public std::enable_shared_from_this<PageRing> {
 public:
  static constexpr std::size_t kCapacity = 4u << 20;

  // Creates the memfd and maps it; the error text when the system refuses.
  static std::expected<std::shared_ptr<PageRing>, std::string> create(Host& host, WorkerPool& io);
  ~PageRing();

  // The descriptor to hand to the page (main thread, once).
  int fd() const { return fd_.get(); }
  // Tells this ring from every other one of the process; wake-ups name it.
  std::uint64_t generation() const { return generation_; }

  // Any thread. Fails once the ring is closed or the page stops draining.
  std::expected<void, std::string> write(std::uint32_t channel, std::uint32_t serial, ring::Kind kind,
                                         std::span<const std::uint8_t> payload);

  // Main thread: where wake-ups go. Null stops them.
  void attach(WebKitWebView* view);
  // Every later write fails; waiting writers return.
  void close();
  bool closed_now();

 private:
  PageRing(UniqueFd fd, ScopedMapping mapping, Host& host, WorkerPool& io);

  struct Pending {
    std::uint32_t channel;
    std::uint32_t serial;
    ring::Kind kind;
    std::vector<std::uint8_t> payload;
  };

  // Under the lock, with `busy_` held by the caller: every fragment of one
  // message, waiting for room as needed.
  std::expected<void, std::string> write_locked(std::unique_lock<std::mutex>& lock, std::uint32_t channel,
                                                std::uint32_t serial, ring::Kind kind,
                                                std::span<const std::uint8_t> payload);
  bool fits_now_locked(std::size_t payload) const;
  void flush_queue();
  void request_wake();
  void send_wake();  // main thread
  static void on_wake_reply(GObject* view, GAsyncResult* result, void* self);

  UniqueFd fd_;
  ScopedMapping mapping_;
  const std::uint64_t generation_;
  Host& host_;
  WorkerPool& io_;
  WebKitWebView* view_ = nullptr;  // main thread only
  std::mutex mutex_;
  std::condition_variable room_;
  ring::Writer writer_;
  std::deque<Pending> queue_;  // main-thread messages that could not go in at once
  bool busy_ = false;          // a writer is between fragments, or the queue is being written
  bool flushing_ = false;
  bool closed_ = false;
  std::atomic<bool> wake_in_flight_{false};
};

}  // namespace hx::gtk
