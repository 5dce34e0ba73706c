#pragma once

// The shared-memory ring of one web page: the shell writes channel messages
// into a sealed memfd that the page's web extension maps and drains. The
// writing, its waits and its wake-ups are the portable sender's
// (host/ring_sender.h); this adds the memfd and WebKit's user messages,
// which carry the wake-ups to the page and its answers back.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/scoped.h"
#include "core/unique_fd.h"
#include "host/channel_ring.h"
#include "host/pools.h"
#include "host/ring_sender.h"

typedef struct _WebKitWebView WebKitWebView;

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

class PageRing {
 public:
  static constexpr std::size_t kCapacity = 4u << 20;

  // Creates the memfd, seals and maps it; the error text when the system
  // refuses any of it.
  static std::expected<std::shared_ptr<PageRing>, std::string> create(Host& host, WorkerPool& io);
  ~PageRing();

  // The descriptor to hand to the page (main thread, once).
  int fd() const { return fd_.get(); }
  // Tells this ring from every other one of the process; wake-ups name it.
  std::uint64_t generation() const { return generation_; }

  // Any thread. Fails once the ring is closed or the page stops draining,
  // and once `dropped` is set.
  std::expected<void, std::string> write(std::uint32_t channel, std::uint32_t serial, ring::Kind kind,
                                         std::span<const std::uint8_t> payload, ring::DropFlag dropped = nullptr);

  // Main thread: where wake-ups go. Null stops them (the view is going).
  void attach(WebKitWebView* view);
  // Every later write fails; waiting writers return; no more wake-ups.
  void close();
  bool closed_now();
  // A channel was dropped: its waiting writer returns.
  void wake_writers();
  // Main thread: the extension skipped a message it had no room for; the
  // first time per ring it is logged.
  void note_lost();

  // Where wake-ups go, shared with the sender's way out.
  struct View;

 private:
  PageRing(UniqueFd fd, ScopedMapping mapping, Host& host, WorkerPool& io);

  UniqueFd fd_;
  std::shared_ptr<const ScopedMapping> mapping_;  // the sender keeps it too
  const std::uint64_t generation_;
  std::shared_ptr<View> view_;  // shared with the sender's port
  std::shared_ptr<ring::Sender> sender_;
  bool lost_logged_ = false;  // main thread
};

}  // namespace hx::gtk
