// Channels over a local socket: the page reads the read end as the body of
// its request for halvex://channel/<id>, the host writes framed messages
// into the other end. WebKit reads that body on the main loop, so writing
// from the main thread could wait on itself once the socket is full; all
// writes happen on the channel I/O pool, one flush job per channel at a
// time, which keeps each channel's messages in order.
//
// WebKit drains the socket into its own buffers as fast as it can, whether
// or not the page keeps up, so the socket alone gives no back-pressure. The
// page reports how many bytes it has read (every megabyte or so), and the
// flush job keeps at most a window of unread bytes in flight; beyond that
// the queue grows, and beyond the queue's limit the sending thread waits.

#include <sys/socket.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "host/channel_frames.h"
#include "platform/gtk/socket_io.h"
#include "platform/gtk/channels.h"
#include "core/unique_fd.h"
#include "core/json.h"
#include "core/thread_name.h"

namespace hx::gtk {

namespace {

// Beyond this many unread bytes a sending thread waits for the page.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;
constexpr auto kMaxWaitForRoom = std::chrono::seconds(10);
constexpr int kSocketBuffer = 4 << 20;
// Bytes written but not yet reported read by the page.
constexpr std::uint64_t kInFlightWindow = 16u << 20;

class StreamChannel final : public PageChannel, public std::enable_shared_from_this<StreamChannel> {
 public:
  StreamChannel(std::uint32_t id, WorkerPool& io) : id_(id), io_(io) {}

  std::uint32_t id() const override { return id_; }

  Status send_json(const Json& message) override {
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    return enqueue(encode_frame(FrameKind::kJson, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                            text.size())));
  }

  Status send_bytes(std::span<const std::uint8_t> bytes) override {
    return enqueue(encode_frame(FrameKind::kBytes, bytes));
  }

  void acknowledge(std::uint64_t consumed) override {
    std::lock_guard lock(mutex_);
    if (consumed > acked_) acked_ = consumed;
    room_.notify_all();
  }

  void drop() override {
    std::lock_guard lock(mutex_);
    dropped_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    // Wakes a write in progress; the descriptor itself is closed when the
    // last owner (possibly that flush job) lets go.
    if (writer_.valid()) ::shutdown(writer_.get(), SHUT_RDWR);
    room_.notify_all();
  }

  std::expected<int, std::string> open_stream() override {
    std::unique_lock lock(mutex_);
    if (dropped_) return std::unexpected(channel_closed_text(id_));
    if (writer_.valid()) return std::unexpected(fmt::format("channel {} is already being read", id_));
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      return std::unexpected(fmt::format("socketpair: {}", std::strerror(errno)));
    }
    writer_.reset(fds[1]);
    ::setsockopt(writer_.get(), SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    // Messages sent before the page asked for the stream go out now.
    const bool start = claim_flush_locked();
    lock.unlock();
    if (start) submit_flush();
    return fds[0];
  }

 private:
  Status enqueue(std::vector<std::uint8_t> frame) {
    std::unique_lock lock(mutex_);
    if (dropped_) return std::unexpected(channel_closed_text(id_));
    // Only worker threads wait: the main thread is the one that lets the
    // page read.
    if (!is_main_thread() && queued_bytes_ >= kMaxQueuedBytes) {
      const bool room = room_.wait_for(lock, kMaxWaitForRoom,
                                       [this] { return dropped_ || queued_bytes_ < kMaxQueuedBytes; });
      if (dropped_) return std::unexpected(channel_closed_text(id_));
      if (!room) return std::unexpected(fmt::format("channel {} is not being read", id_));
    }
    queued_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    const bool start = claim_flush_locked();
    lock.unlock();
    if (start) submit_flush();
    return {};
  }

  bool claim_flush_locked() {
    if (flushing_ || !writer_.valid() || queue_.empty()) return false;
    flushing_ = true;
    return true;
  }

  // Outside the lock: a pool that is shutting down cancels the job at once.
  void submit_flush() {
    auto self = shared_from_this();
    io_.submit(PoolJob{[self] { self->flush(); },
                       [self](const std::string&) {
                         std::lock_guard lock(self->mutex_);
                         self->flushing_ = false;
                       }});
  }

  void flush() {
    for (;;) {
      std::vector<std::uint8_t> frame;
      int fd = -1;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return dropped_ || written_ - acked_ < kInFlightWindow; });
        if (queue_.empty() || dropped_) {
          flushing_ = false;
          return;
        }
        frame = std::move(queue_.front());
        queue_.pop_front();
        fd = writer_.get();
      }
      const bool written = send_all(fd, frame);
      std::lock_guard lock(mutex_);
      written_ += frame.size();
      if (!dropped_) queued_bytes_ -= frame.size();
      if (!written) {
        dropped_ = true;
        queue_.clear();
        queued_bytes_ = 0;
      }
      room_.notify_all();
      if (!written) {
        flushing_ = false;
        return;
      }
    }
  }

  const std::uint32_t id_;
  WorkerPool& io_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t written_ = 0;  // stream bytes written, headers included
  std::uint64_t acked_ = 0;    // stream bytes the page has read
  bool dropped_ = false;
  bool flushing_ = false;
  UniqueFd writer_;
};

}  // namespace

std::shared_ptr<PageChannel> make_stream_channel(std::uint32_t id, WorkerPool& io) {
  return std::make_shared<StreamChannel>(id, io);
}

}  // namespace hx::gtk
