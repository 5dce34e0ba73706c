/*
 * Asks the endpoints for a manifest, downloads the package it names and hands over the bytes only
 * after their signature and signed version have been checked. Each transfer fills a BufferSink
 * that caps its size, and a check also runs under a Deadline that cancels it when its time is up.
 * An Updater comes only from build, which fills in the addresses and parses the key first, so the
 * later steps can rely on both.
 */
#include "update/updater.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/guard.h"
#include "core/thread_name.h"

namespace hx::update {

namespace {

// Collects a body up to a limit; a larger one fails as `too_large_kind`,
// since no network fault made it so.
class BufferSink final : public HttpSink {
 public:
  BufferSink(std::uint64_t limit, ErrorKind too_large_kind, const Updater::PieceCallback* on_piece)
      : limit_(limit), too_large_kind_(too_large_kind), on_piece_(on_piece) {}

  Result<void> on_start(std::optional<std::uint64_t> total) override {
    total_ = total;
    // An announced size over the limit fails before any memory is reserved for it.
    if (total && *total > limit_) return too_large();
    // One allocation for the whole package when its size is announced.
    if (total) bytes_.reserve(static_cast<std::size_t>(*total));
    return {};
  }

  Result<void> on_piece(std::span<const std::uint8_t> piece) override {
    // The real size is checked too, since the total may be missing or too low. A body of exactly
    // limit_ bytes still passes.
    if (bytes_.size() + piece.size() > limit_) return too_large();
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    if (on_piece_ != nullptr && *on_piece_) (*on_piece_)(piece.size(), total_);
    return {};
  }

  // Moves the bytes out, so it is meant to be called once, after the transfer has ended.
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  Result<void> too_large() const {
    return fail(too_large_kind_, fmt::format("the answer is larger than {} bytes", limit_));
  }

  std::uint64_t limit_;
  ErrorKind too_large_kind_;
  // Borrowed, so the callback must outlive the sink; null when nobody follows the progress.
  const Updater::PieceCallback* on_piece_;
  std::optional<std::uint64_t> total_;
  std::vector<std::uint8_t> bytes_;
};

// Cancels a transfer once its time is up, from a thread of its own: the
// transports already end at once on a cancel, whatever they are waiting for.
// Without a thread to spare the check runs unbounded, as it did before, and
// the transport's stall time-out still ends a silent server.
class Deadline {
 public:
  // The thread keeps a reference to `cancel`, which must therefore outlive this object.
  Deadline(HttpCancel& cancel, std::chrono::milliseconds limit) {
    try {
      thread_ = std::thread([this, &cancel, limit] {
        run_guarded(kThreadName, [&] {
          set_current_thread_name(kThreadName);
          std::unique_lock lock(mutex_);
          // True means the transfer ended first and nothing is cancelled. Otherwise the expiry is
          // recorded under the lock, which is released before the cancel so that the cancel never
          // runs with it held.
          if (woken_.wait_for(lock, limit, [this] { return finished_; })) return;
          expired_ = true;
          lock.unlock();
          cancel.cancel();
        });
      });
    } catch (const std::system_error&) {
    }
  }

  ~Deadline() {
    {
      // Setting the flag under the lock keeps the wake-up from slipping in between the thread's
      // test and its wait. The join then ensures that no cancel comes after the destructor.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // The thread holds `this`, so the object must stay where it is.
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  static constexpr const char* kThreadName = "hx-update-timer";
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace

Updater::Updater(std::vector<std::string> endpoints, PublicKey key, std::string current, Platform platform,
                 std::shared_ptr<HttpTransport> transport)
    : endpoints_(std::move(endpoints)),
      key_(key),
      current_(std::move(current)),
      platform_(std::move(platform)),
      transport_(std::move(transport)) {}

Result<Updater> Updater::build(const Config& config, std::shared_ptr<HttpTransport> transport, Platform platform) {
  if (config.updater.endpoints.empty()) return fail(ErrorKind::kNoEndpoints, "no update endpoints are configured");
  std::vector<std::string> endpoints;
  // One address that cannot be filled in fails the whole build, even when the others are good.
  for (const auto& templ : config.updater.endpoints) {
    auto address = endpoint_address(templ, platform, config.version);
    if (!address) return std::unexpected(address.error());
    endpoints.push_back(std::move(*address));
  }
  auto key = parse_public_key_base64(config.updater.pubkey);
  if (!key) return std::unexpected(key.error());
  return Updater(std::move(endpoints), *key, config.version, std::move(platform), std::move(transport));
}

Result<std::optional<Update>> Updater::check() const {
  std::optional<Error> last;
  for (const auto& endpoint : endpoints_) {
    // Sink and cancel are new for each endpoint, so neither a partial body nor an old cancel
    // carries over to the next one.
    BufferSink sink(kMaxManifestBytes, ErrorKind::kNoRelease, nullptr);
    HttpCancel cancel;
    bool expired = false;
    // The inner scope ends the Deadline, and with it its thread, before the answer is judged; the
    // expiry is copied out while the object still exists.
    auto status = [&] {
      Deadline deadline(cancel, check_limit_);
      auto answer = transport_->get(endpoint, "application/json", sink, &cancel);
      expired = deadline.expired();
      return answer;
    }();
    // A cut transfer fails as a time-out; one that finished as the time ran
    // out keeps its answer.
    if (!status && expired) {
      // A limit of 1500 ms reads as "1.5 s" in the message, and 30000 ms as "30 s".
      const double seconds = static_cast<double>(check_limit_.count()) / 1000;
      status = fail(ErrorKind::kNetwork, fmt::format("{}: no whole answer within {:g} s", endpoint, seconds));
    }
    if (!status) {
      last = status.error();
      continue;
    }
    if (*status == 204) return std::optional<Update>();
    const auto body = sink.take();
    // The first endpoint that answers decides: a manifest that cannot be used returns its error
    // here, and the next endpoint is not asked.
    return read_manifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), platform_,
                         current_);
  }
  // build refuses an empty list, so the loop ran at least once and `last` holds the error of the
  // last endpoint.
  return std::unexpected(*last);
}

// The order matters: verify_signature also covers the trusted comment, so the version in it is
// read only once it is known to come from the key's owner.
Result<void> verify_package(const PublicKey& key, const Update& update, std::span<const std::uint8_t> bytes) {
  auto signature = parse_signature_base64(update.signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto r = verify_signature(key, *signature, bytes); !r) return r;
  return check_signed_version(*signature, update.version);
}

Result<Package> Updater::download(const Update& update, const PieceCallback& on_piece, HttpCancel* cancel) const {
  BufferSink sink(kMaxPackageBytes, ErrorKind::kPackageFormat, &on_piece);
  auto status = transport_->get(update.url, "application/octet-stream", sink, cancel);
  if (!status) return std::unexpected(status.error());
  // The package carries a copy of its update, so its version stays known until the restart. If
  // verification fails, the bytes are dropped with it and only the error leaves.
  Package package{update, sink.take()};
  if (auto r = verify_package(key_, update, package.bytes); !r) return std::unexpected(r.error());
  return package;
}

}  // namespace hx::update
