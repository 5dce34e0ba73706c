#include "platform/gtk/channel_ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "host/host.h"
#include "host/ring_seal.h"

namespace hx::gtk {

// The view wake-ups go to: main thread only, cleared when the window goes.
struct PageRing::View {
  WebKitWebView* view = nullptr;
};

namespace {

// The sender's ways out: the main loop, the page's web process, the
// channel I/O pool and the main log.
class WebKitPort final : public ring::SenderPort {
 public:
  WebKitPort(Host& host, WorkerPool& io, std::shared_ptr<PageRing::View> view, std::uint64_t generation)
      : host_(host), io_(io), view_(std::move(view)), generation_(generation) {}

  bool on_wake_thread() const override { return is_main_thread(); }

  void post(std::chrono::milliseconds delay, std::move_only_function<void()> fn) override {
    if (delay.count() <= 0) return host_.post_main(std::move(fn));
    auto* held = new std::move_only_function<void()>(std::move(fn));
    host_.post_main([held, delay] {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
          [](gpointer data) -> gboolean {
            run_guarded("a channel wake-up", [&] { (*static_cast<std::move_only_function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
          },
          held, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
    });
  }

  void send_wake(std::move_only_function<void(ring::WakeAnswer)> answered) override {
    if (view_->view == nullptr) return answered(ring::WakeAnswer::kBroken);
    auto* done = new std::move_only_function<void(ring::WakeAnswer)>(std::move(answered));
    webkit_web_view_send_message_to_page(
        view_->view, webkit_user_message_new(ring::kWakeMessage, g_variant_new("(t)", generation_)), nullptr,
        &WebKitPort::on_reply, done);
  }

  void submit(PoolJob job) override { io_.submit(std::move(job)); }

  void log(std::string_view line) override { log_line(line); }

 private:
  static void on_reply(GObject* view, GAsyncResult* result, gpointer data) {
    run_guarded("a channel wake-up reply", [&] {
      std::unique_ptr<std::move_only_function<void(ring::WakeAnswer)>> done(
          static_cast<std::move_only_function<void(ring::WakeAnswer)>*>(data));
      GError* error = nullptr;
      WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
      // Anything but "drained": the extension found a record that does not
      // add up and stopped, the page the view shows now holds another ring
      // or none, or the page went away.
      auto answer = ring::WakeAnswer::kBroken;
      if (reply != nullptr) {
        const char* name = webkit_user_message_get_name(reply);
        if (std::strcmp(name, ring::kDrainedReply) == 0) answer = ring::WakeAnswer::kDrained;
        if (std::strcmp(name, ring::kNoRingReply) == 0) answer = ring::WakeAnswer::kNoRing;
        if (g_object_is_floating(reply)) g_object_ref_sink(reply);
        g_object_unref(reply);
      }
      if (error != nullptr) g_error_free(error);
      (*done)(answer);
    });
  }

  Host& host_;
  WorkerPool& io_;
  std::shared_ptr<PageRing::View> view_;
  const std::uint64_t generation_;
};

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
  if (auto sealed = ring::seal_ring_size(fd.get()); !sealed) return std::unexpected(sealed.error());
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return std::unexpected(fmt::format("mmap: {}", std::strerror(errno)));
  ScopedMapping mapping(MappingTraits::Handle{static_cast<std::byte*>(p), size});
  return std::shared_ptr<PageRing>(new PageRing(std::move(fd), std::move(mapping), host, io));
}

PageRing::PageRing(UniqueFd fd, ScopedMapping mapping, Host& host, WorkerPool& io)
    : fd_(std::move(fd)),
      mapping_(std::make_shared<const ScopedMapping>(std::move(mapping))),
      generation_([] {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1);
      }()),
      view_(std::make_shared<View>()) {
  ring::SenderLimits limits;
  limits.max_fragment = kCapacity / 4;
  sender_ = ring::Sender::create(std::span(mapping_->get().data, mapping_->get().size), mapping_,
                                 std::make_unique<WebKitPort>(host, io, view_, generation_), limits);
}

// A job or wake-up reply may still hold the sender (and the mapping): it
// finds the ring closed.
PageRing::~PageRing() { sender_->close(); }

std::expected<void, std::string> PageRing::write(std::uint32_t channel, std::uint32_t serial, ring::Kind kind,
                                                 std::span<const std::uint8_t> payload, ring::DropFlag dropped) {
  return sender_->write(channel, serial, kind, payload, std::move(dropped));
}

void PageRing::attach(WebKitWebView* view) { view_->view = view; }

void PageRing::close() { sender_->close(); }

bool PageRing::closed_now() { return sender_->closed_now(); }

void PageRing::wake_writers() { sender_->wake_writers(); }

void PageRing::note_lost() {
  if (lost_logged_) return;
  lost_logged_ = true;
  log_line("[channels] странице не хватило памяти для сообщения канала: оно пропущено, канал получил ошибку");
}

}  // namespace hx::gtk
