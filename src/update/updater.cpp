#include "update/updater.h"

#include <fmt/format.h>

#include <algorithm>

namespace hx::update {

namespace {

// Collects a body up to a limit.
class BufferSink final : public HttpSink {
 public:
  BufferSink(std::uint64_t limit, const Updater::PieceCallback* on_piece) : limit_(limit), on_piece_(on_piece) {}

  Result<void> on_start(std::optional<std::uint64_t> total) override {
    total_ = total;
    if (total && *total > limit_) return too_large();
    // One allocation for the whole package when its size is announced.
    if (total) bytes_.reserve(static_cast<std::size_t>(*total));
    return {};
  }

  Result<void> on_piece(std::span<const std::uint8_t> piece) override {
    if (bytes_.size() + piece.size() > limit_) return too_large();
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    if (on_piece_ != nullptr && *on_piece_) (*on_piece_)(piece.size(), total_);
    return {};
  }

  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  Result<void> too_large() const {
    return fail(ErrorKind::kNetwork, fmt::format("the answer is larger than {} bytes", limit_));
  }

  std::uint64_t limit_;
  const Updater::PieceCallback* on_piece_;
  std::optional<std::uint64_t> total_;
  std::vector<std::uint8_t> bytes_;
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
    BufferSink sink(kMaxManifestBytes, nullptr);
    auto status = transport_->get(endpoint, "application/json", sink, nullptr);
    if (!status) {
      last = status.error();
      continue;
    }
    if (*status == 204) return std::optional<Update>();
    const auto body = sink.take();
    return read_manifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), platform_,
                         current_);
  }
  return std::unexpected(*last);
}

Result<void> verify_package(const PublicKey& key, const Update& update, std::span<const std::uint8_t> bytes) {
  auto signature = parse_signature_base64(update.signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto r = verify_signature(key, *signature, bytes); !r) return r;
  return check_signed_version(*signature, update.version);
}

Result<Package> Updater::download(const Update& update, const PieceCallback& on_piece, HttpCancel* cancel) const {
  BufferSink sink(kMaxPackageBytes, &on_piece);
  auto status = transport_->get(update.url, "application/octet-stream", sink, cancel);
  if (!status) return std::unexpected(status.error());
  Package package{update, sink.take()};
  if (auto r = verify_package(key_, update, package.bytes); !r) return std::unexpected(r.error());
  return package;
}

}  // namespace hx::update
