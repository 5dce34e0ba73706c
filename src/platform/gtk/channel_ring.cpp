#include "platform/gtk/channel_ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "host/host.h"

namespace hx::gtk {

namespace {

// How long a sending thread waits for the page to make room before the
// send fails, as with the stream transport.
constexpr auto kMaxWaitForRoom = std::chrono::seconds(10);
// A fragment is cut at most this large, so a message bigger than the ring
// goes through it piece by piece and the page starts draining early.
constexpr std::size_t kMaxFragment = PageRing::kCapacity / 4;
// A sender waits for at least this much room (or for its whole remainder)
// instead of writing slivers.
constexpr std::size_t kMinFragment = 64u << 10;

std::string not_read_text() { return "the page does not read its channel messages"; }
std::string closed_text() { return "the page's shared channel memory is closed"; }

}  // namespace

void MappingTraits::close(Handle h) noexcept { ::munmap(h.data, h.size); }

std::expected<std::shared_ptr<PageRing>, std::string> PageRing::create(Host& host, WorkerPool& io) {
  UniqueFd fd(::memfd_create("hx-channels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) return std::unexpected(fmt::format("memfd_create: {}", std::strerror(errno)));
  const std::size_t size = ring::kControlSize + kCapacity;
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    return std::unexpected(fmt::format("ftruncate: {}", std::strerror(errno)));
  }
  // The page may neither grow nor shrink what both sides have mapped.
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return std::unexpected(fmt::format("mmap: {}", std::strerror(errno)));
  ScopedMapping mapping(MappingTraits::Handle{static_cast<std::byte*>(p), size});
  return std::shared_ptr<PageRing>(new PageRing(std::move(fd), std::move(mapping), host, io));
}

PageRing::PageRing(UniqueFd fd, ScopedMapping mapping, Host& host, WorkerPool& io)
    : fd_(std::move(fd)),
      mapping_(std::move(mapping)),
      generation_([] {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
      }()),
      host_(host),
      io_(io),
      writer_(std::span(mapping_.get().data, mapping_.get().size)) {}

PageRing::~PageRing() = default;

void PageRing::attach(WebKitWebView* view) { view_ = view; }

bool PageRing::closed_now() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void PageRing::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
  room_.notify_all();
}

bool PageRing::fits_now_locked(std::size_t payload) const {
  const std::int64_t free = writer_.free_bytes();
  return free >= 0 && payload <= kMaxFragment &&
         static_cast<std::size_t>(free) >= ring::kHeaderSize + payload;
}

std::expected<void, std::string> PageRing::write(std::uint32_t channel, std::uint32_t serial, ring::Kind kind,
                                                 std::span<const std::uint8_t> payload) {
  if (payload.size() > ring::kMaxMessage) return std::unexpected("channel message too large");
  std::unique_lock lock(mutex_);
  if (closed_) return std::unexpected(closed_text());
  if (is_main_thread()) {
    // The main thread is the one that delivers wake-ups and their replies:
    // it writes only what fits at once and queues the rest.
    if (busy_ || !queue_.empty() || !fits_now_locked(payload.size())) {
      queue_.push_back(Pending{channel, serial, kind, {payload.begin(), payload.end()}});
      if (!flushing_) {
        flushing_ = true;
        auto self = shared_from_this();
        lock.unlock();
        io_.submit(PoolJob{[self] { self->flush_queue(); },
                           [self](const std::string&) {
                             std::lock_guard relock(self->mutex_);
                             self->flushing_ = false;
                           }});
      }
      return {};
    }
    busy_ = true;
    auto r = write_locked(lock, channel, serial, kind, payload);
    busy_ = false;
    return r;
  }
  const bool turn = room_.wait_for(lock, kMaxWaitForRoom, [this] { return closed_ || (!busy_ && queue_.empty()); });
  if (closed_) return std::unexpected(closed_text());
  if (!turn) return std::unexpected(not_read_text());
  busy_ = true;
  auto r = write_locked(lock, channel, serial, kind, payload);
  busy_ = false;
  room_.notify_all();
  return r;
}

std::expected<void, std::string> PageRing::write_locked(std::unique_lock<std::mutex>& lock, std::uint32_t channel,
                                                        std::uint32_t serial, ring::Kind kind,
                                                        std::span<const std::uint8_t> payload) {
  const auto total = static_cast<std::uint32_t>(payload.size());
  std::size_t done = 0;
  do {
    const std::size_t rest = payload.size() - done;
    const std::size_t want = std::min({rest, kMaxFragment, kMinFragment});
    std::int64_t free = writer_.free_bytes();
    if (free < 0) {
      closed_ = true;
      return std::unexpected(closed_text());
    }
    if (static_cast<std::size_t>(free) < ring::kHeaderSize + want) {
      // Only a sending thread gets here; the main thread wrote only what fit.
      request_wake();
      const bool room = room_.wait_for(lock, kMaxWaitForRoom, [&] {
        free = writer_.free_bytes();
        return closed_ || free < 0 || static_cast<std::size_t>(free) >= ring::kHeaderSize + want;
      });
      if (closed_ || free < 0) return std::unexpected(closed_text());
      if (!room) return std::unexpected(not_read_text());
    }
    const std::size_t n = std::min({rest, kMaxFragment, static_cast<std::size_t>(free) - ring::kHeaderSize});
    ring::RecordHeader h;
    h.length = static_cast<std::uint32_t>(n);
    h.total = total;
    h.channel = channel;
    h.serial = serial;
    h.kind = static_cast<std::uint8_t>(kind);
    h.flags = static_cast<std::uint8_t>((done == 0 ? ring::kFirst : 0) | (done + n == payload.size() ? ring::kLast : 0));
    writer_.write(h, payload.subspan(done, n));
    done += n;
    request_wake();
  } while (done < payload.size());
  return {};
}

void PageRing::flush_queue() {
  std::unique_lock lock(mutex_);
  while (!closed_ && !queue_.empty()) {
    if (!room_.wait_for(lock, kMaxWaitForRoom, [this] { return closed_ || !busy_; })) continue;
    if (closed_) break;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    const auto r = write_locked(lock, next.channel, next.serial, next.kind, next.payload);
    busy_ = false;
    room_.notify_all();
    if (!r) {
      // Nothing later may overtake the lost message.
      closed_ = true;
      queue_.clear();
    }
  }
  flushing_ = false;
  room_.notify_all();
}

void PageRing::request_wake() {
  if (wake_in_flight_.exchange(true)) return;
  auto self = shared_from_this();
  if (is_main_thread()) return send_wake();
  host_.post_main([self] { self->send_wake(); });
}

void PageRing::send_wake() {
  if (view_ == nullptr) {
    wake_in_flight_.store(false);
    return;
  }
  auto* keep = new std::shared_ptr<PageRing>(shared_from_this());
  webkit_web_view_send_message_to_page(view_,
                                       webkit_user_message_new(ring::kWakeMessage, g_variant_new("(t)", generation_)),
                                       nullptr,
                                       reinterpret_cast<GAsyncReadyCallback>(&PageRing::on_wake_reply), keep);
}

void PageRing::on_wake_reply(GObject* view, GAsyncResult* result, void* data) {
  run_guarded("a channel wake-up reply", [&] {
    std::unique_ptr<std::shared_ptr<PageRing>> keep(static_cast<std::shared_ptr<PageRing>*>(data));
    PageRing& self = **keep;
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool broken = error != nullptr;
    if (reply != nullptr) {
      // The extension found a record that does not add up and stopped, or
      // the page the view shows now holds another ring or none.
      const char* name = webkit_user_message_get_name(reply);
      if (std::strcmp(name, ring::kNoRingReply) == 0 && !self.closed_now()) {
        log_line("[channels] страница не держит общую память своих каналов: они закрыты");
      }
      broken = broken || std::strcmp(name, ring::kDrainedReply) != 0;
      if (g_object_is_floating(reply)) g_object_ref_sink(reply);
      g_object_unref(reply);
    }
    if (error != nullptr) g_error_free(error);
    if (broken) {
      // The page went away, or its extension gave up: nobody will drain
      // this ring again.
      self.close();
      self.wake_in_flight_.store(false);
      return;
    }
    self.wake_in_flight_.store(false);
    {
      std::lock_guard lock(self.mutex_);
      self.room_.notify_all();
    }
    // Written after the extension had drained: the next wake-up.
    bool more = false;
    {
      std::lock_guard lock(self.mutex_);
      more = !self.writer_.drained();
    }
    if (more) self.request_wake();
  });
}

}  // namespace hx::gtk
