#pragma once

// The writing side of a page's channel ring, with everything that waits:
// sending threads write straight into the ring and wait for room; the
// thread that delivers wake-ups (the main thread) never waits, its messages
// that cannot go in at once are queued and written by a job on the channel
// I/O pool, and later sends from any thread line up behind them, so no
// message overtakes another. After each batch of writes one wake-up goes to
// the reader (never more than one in flight); its answer frees room and, if
// more was written meanwhile, sends the next.
//
// The reader is the page's web process and is not trusted to be honest:
// every wait is bounded, the queue is bounded, and wake-ups answered
// "drained" without the reading done back off and then close the ring.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/channel_ring.h"
#include "host/pools.h"

namespace hx::ring {

struct SenderLimits {
  // All the waiting one message may do, for its turn and for room: beyond
  // it the send fails, however the reader trickles room meanwhile.
  std::chrono::milliseconds max_wait{10000};
  // Bytes of main-thread messages waiting for the pool's job.
  std::size_t max_queued = 64u << 20;
  // Fragments are cut at most this large, so a message bigger than the ring
  // goes through it piece by piece and the reader starts early; a writer
  // waits for at least min_fragment of room (or its whole remainder)
  // instead of writing slivers.
  std::size_t max_fragment = 1u << 20;
  std::size_t min_fragment = 64u << 10;
  // Wake-ups answered "drained" while bytes written before them are still
  // unread: the next goes after a pause that doubles from first_backoff up
  // to max_backoff; after max_idle_wakes of them in a row the ring closes.
  std::chrono::milliseconds first_backoff{1};
  std::chrono::milliseconds max_backoff{256};
  int max_idle_wakes = 12;
};

// The reader drained; it gave up on a record that does not add up (or went
// away); or the page it serves now holds another ring or none.
enum class WakeAnswer { kDrained, kBroken, kNoRing };

// What the sender needs of its surroundings. Every call but submit and
// on_wake_thread comes on, or is posted to, the wake-up thread.
class SenderPort {
 public:
  virtual ~SenderPort() = default;
  // Whether the caller is the thread that delivers wake-ups and answers.
  virtual bool on_wake_thread() const = 0;
  // Runs `fn` on that thread, now-ish or after `delay`.
  virtual void post(std::chrono::milliseconds delay, std::move_only_function<void()> fn) = 0;
  // Asks the reader to drain; `answered` runs on that thread once it says.
  virtual void send_wake(std::move_only_function<void(WakeAnswer)> answered) = 0;
  // A job on the channel I/O pool.
  virtual void submit(PoolJob job) = 0;
  virtual void log(std::string_view line) = 0;
};

// Set by a channel that the page let go of: its sends stop waiting.
using DropFlag = std::shared_ptr<const std::atomic<bool>>;

class Sender : public std::enable_shared_from_this<Sender> {
 public:
  // `mapping` is the whole shared area (control page + data), zeroed;
  // `keep` owns it, so that it lives as long as any job or wake-up that
  // holds the sender.
  static std::shared_ptr<Sender> create(std::span<std::byte> mapping, std::shared_ptr<const void> keep,
                                        std::unique_ptr<SenderPort> port, SenderLimits limits = {});

  // Any thread. Fails once the ring is closed, when the page stops
  // draining, when the channel is dropped while its message waits, and
  // when the main thread's queue is full.
  std::expected<void, std::string> write(std::uint32_t channel, std::uint32_t serial, Kind kind,
                                         std::span<const std::uint8_t> payload, DropFlag dropped = nullptr);

  // Every later write fails; waiting writers return; no more wake-ups go.
  void close();
  bool closed_now();
  // A channel was dropped: writers waiting for it look at their flag.
  void wake_writers();

 private:
  Sender(std::span<std::byte> mapping, std::shared_ptr<const void> keep, std::unique_ptr<SenderPort> port,
         SenderLimits limits);

  struct Pending {
    std::uint32_t channel;
    std::uint32_t serial;
    Kind kind;
    std::vector<std::uint8_t> payload;
    DropFlag dropped;
  };
  using Clock = std::chrono::steady_clock;

  std::expected<void, std::string> write_locked(std::unique_lock<std::mutex>& lock, std::uint32_t channel,
                                                std::uint32_t serial, Kind kind,
                                                std::span<const std::uint8_t> payload, const DropFlag& dropped,
                                                Clock::time_point deadline);
  bool fits_now_locked(std::size_t payload) const;
  void close_locked();
  void flush_queue();
  void request_wake();
  void send_wake();  // wake-up thread
  void answered(WakeAnswer answer);

  std::shared_ptr<const void> keep_;
  std::unique_ptr<SenderPort> port_;
  const SenderLimits limits_;
  std::mutex mutex_;
  std::condition_variable room_;
  Writer writer_;
  std::deque<Pending> queue_;  // main-thread messages that could not go in at once
  std::size_t queued_bytes_ = 0;
  bool busy_ = false;          // a writer is between fragments, or the queue is being written
  bool flushing_ = false;
  bool closed_ = false;
  std::atomic<bool> wake_in_flight_{false};
  std::uint64_t wake_written_ = 0;  // what the wake-up in flight asked to be read; wake-up thread
  int idle_wakes_ = 0;              // wake-up thread
};

}  // namespace hx::ring
