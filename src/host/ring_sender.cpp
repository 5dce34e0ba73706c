#include "host/ring_sender.h"

#include <fmt/format.h>

#include <algorithm>

namespace hx::ring {

namespace {

std::string not_read_text() { return "the page does not read its channel messages"; }
std::string closed_text() { return "the page's shared channel memory is closed"; }
std::string dropped_text() { return "the page let go of the channel"; }
std::string queue_full_text() { return "too many channel messages are waiting for the page"; }

bool is_set(const DropFlag& flag) { return flag && flag->load(); }

}  // namespace

std::shared_ptr<Sender> Sender::create(std::span<std::byte> mapping, std::shared_ptr<const void> keep,
                                       std::unique_ptr<SenderPort> port, SenderLimits limits) {
  return std::shared_ptr<Sender>(new Sender(mapping, std::move(keep), std::move(port), limits));
}

Sender::Sender(std::span<std::byte> mapping, std::shared_ptr<const void> keep, std::unique_ptr<SenderPort> port,
               SenderLimits limits)
    : keep_(std::move(keep)), port_(std::move(port)), limits_(limits), writer_(mapping) {}

bool Sender::closed_now() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Sender::close() {
  std::lock_guard lock(mutex_);
  close_locked();
}

void Sender::close_locked() {
  closed_ = true;
  queue_.clear();
  queued_bytes_ = 0;
  room_.notify_all();
}

void Sender::wake_writers() {
  std::lock_guard lock(mutex_);
  room_.notify_all();
}

bool Sender::fits_now_locked(std::size_t payload) const {
  const std::int64_t free = writer_.free_bytes();
  return free >= 0 && payload <= limits_.max_fragment && static_cast<std::size_t>(free) >= kHeaderSize + payload;
}

std::expected<void, std::string> Sender::write(std::uint32_t channel, std::uint32_t serial, Kind kind,
                                               std::span<const std::uint8_t> payload, DropFlag dropped) {
  if (payload.size() > kMaxMessage) return std::unexpected("channel message too large");
  std::unique_lock lock(mutex_);
  if (closed_) return std::unexpected(closed_text());
  if (is_set(dropped)) return std::unexpected(dropped_text());
  if (port_->on_wake_thread()) {
    // The wake-up thread is the one that delivers answers: it writes only
    // what fits at once and queues the rest, up to the queue's cap.
    if (busy_ || !queue_.empty() || !fits_now_locked(payload.size())) {
      if (payload.size() > limits_.max_queued - std::min(limits_.max_queued, queued_bytes_)) {
        return std::unexpected(queue_full_text());
      }
      queue_.push_back(Pending{channel, serial, kind, {payload.begin(), payload.end()}, std::move(dropped)});
      queued_bytes_ += payload.size();
      if (!flushing_) {
        flushing_ = true;
        auto self = shared_from_this();
        lock.unlock();
        port_->submit(PoolJob{[self] { self->flush_queue(); },
                              [self](const std::string&) {
                                std::lock_guard relock(self->mutex_);
                                self->flushing_ = false;
                              }});
      }
      return {};
    }
    busy_ = true;
    auto r = write_locked(lock, channel, serial, kind, payload, dropped, Clock::now());
    busy_ = false;
    room_.notify_all();
    return r;
  }
  const auto deadline = Clock::now() + limits_.max_wait;
  const bool turn = room_.wait_until(lock, deadline, [&] {
    return closed_ || is_set(dropped) || (!busy_ && queue_.empty());
  });
  if (closed_) return std::unexpected(closed_text());
  if (is_set(dropped)) return std::unexpected(dropped_text());
  if (!turn) return std::unexpected(not_read_text());
  busy_ = true;
  auto r = write_locked(lock, channel, serial, kind, payload, dropped, deadline);
  busy_ = false;
  room_.notify_all();
  return r;
}

std::expected<void, std::string> Sender::write_locked(std::unique_lock<std::mutex>& lock, std::uint32_t channel,
                                                      std::uint32_t serial, Kind kind,
                                                      std::span<const std::uint8_t> payload,
                                                      const DropFlag& dropped, Clock::time_point deadline) {
  const auto total = static_cast<std::uint32_t>(payload.size());
  std::size_t done = 0;
  do {
    const std::size_t rest = payload.size() - done;
    const std::size_t want = std::min({rest, limits_.max_fragment, limits_.min_fragment});
    std::int64_t free = writer_.free_bytes();
    if (free < 0) {
      close_locked();
      return std::unexpected(closed_text());
    }
    if (static_cast<std::size_t>(free) < kHeaderSize + want) {
      // Only a sending thread gets here; the wake-up thread wrote only what
      // fit. One deadline for the whole message: room trickled in slivers
      // cannot keep the thread here beyond it.
      request_wake();
      const bool room = room_.wait_until(lock, deadline, [&] {
        free = writer_.free_bytes();
        return closed_ || free < 0 || is_set(dropped) || static_cast<std::size_t>(free) >= kHeaderSize + want;
      });
      if (closed_ || free < 0) {
        close_locked();
        return std::unexpected(closed_text());
      }
      if (!room || is_set(dropped)) {
        // A message cut off after its first fragment would make the reader
        // take the next one for corruption: nothing more can go in.
        if (done > 0) close_locked();
        return std::unexpected(room ? dropped_text() : not_read_text());
      }
    }
    const std::size_t n = std::min({rest, limits_.max_fragment, static_cast<std::size_t>(free) - kHeaderSize});
    RecordHeader h;
    h.length = static_cast<std::uint32_t>(n);
    h.total = total;
    h.channel = channel;
    h.serial = serial;
    h.kind = static_cast<std::uint8_t>(kind);
    h.flags = static_cast<std::uint8_t>((done == 0 ? kFirst : 0) | (done + n == payload.size() ? kLast : 0));
    writer_.write(h, payload.subspan(done, n));
    done += n;
    request_wake();
  } while (done < payload.size());
  return {};
}

void Sender::flush_queue() {
  std::unique_lock lock(mutex_);
  while (!closed_ && !queue_.empty()) {
    const auto deadline = Clock::now() + limits_.max_wait;
    if (!room_.wait_until(lock, deadline, [this] { return closed_ || !busy_; })) continue;
    if (closed_) break;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    // A message counts against the cap until it is in the ring.
    const auto release = [&] {
      if (!closed_) queued_bytes_ -= next.payload.size();
    };
    if (is_set(next.dropped)) {
      release();
      continue;
    }
    busy_ = true;
    const auto r = write_locked(lock, next.channel, next.serial, next.kind, next.payload, next.dropped, deadline);
    busy_ = false;
    release();
    room_.notify_all();
    if (!r && !is_set(next.dropped)) {
      // Nothing later may overtake the lost message.
      close_locked();
    }
  }
  flushing_ = false;
  room_.notify_all();
}

// Called with the lock held, so the wake-up goes out from the loop even
// when the caller is on it.
void Sender::request_wake() {
  if (wake_in_flight_.exchange(true)) return;
  auto self = shared_from_this();
  port_->post(std::chrono::milliseconds(0), [self] { self->send_wake(); });
}

void Sender::send_wake() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      wake_in_flight_.store(false);
      return;
    }
    wake_written_ = writer_.written();
  }
  auto self = shared_from_this();
  port_->send_wake([self](WakeAnswer answer) { self->answered(answer); });
}

void Sender::answered(WakeAnswer answer) {
  if (answer != WakeAnswer::kDrained) {
    // The page went away, or its extension gave up: nobody will drain
    // this ring again.
    if (answer == WakeAnswer::kNoRing && !closed_now()) {
      port_->log("[channels] страница не держит общую память своих каналов: они закрыты");
    }
    close();
    wake_in_flight_.store(false);
    return;
  }
  bool honest = false;
  {
    std::lock_guard lock(mutex_);
    // An honest reader has read at least what was written before it was
    // woken; the position is the reader's to write, so it is only compared.
    const std::uint64_t read = writer_.read_position();
    honest = read >= wake_written_ && read <= writer_.written();
    room_.notify_all();
  }
  if (honest) {
    idle_wakes_ = 0;
    // Cleared before looking for more: a writer that found a wake-up still
    // in flight relies on this look.
    wake_in_flight_.store(false);
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      more = !closed_ && !writer_.drained();
    }
    // Written after the reader had drained: the next wake-up.
    if (more) request_wake();
    return;
  }
  if (++idle_wakes_ > limits_.max_idle_wakes) {
    port_->log(fmt::format("[channels] страница {} раз подряд ответила, что прочла сообщения каналов, не прочитав "
                           "их: общая память её каналов закрыта",
                           idle_wakes_));
    close();
    wake_in_flight_.store(false);
    return;
  }
  const std::chrono::milliseconds pause =
      std::min(limits_.max_backoff, limits_.first_backoff * (std::int64_t{1} << std::min(idle_wakes_ - 1, 20)));
  auto self = shared_from_this();
  port_->post(pause, [self] { self->send_wake(); });
}

}  // namespace hx::ring
