#pragma once

// The update facility: built from the configuration's endpoints and key, it
// asks the server, downloads a package and checks its signature. Portable;
// the transport and the installer hand-over are the platform's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/config.h"
#include "update/http.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/update_error.h"

namespace hx::update {

// The default limit of one endpoint's answer to a check.
inline constexpr std::chrono::seconds kCheckLimit{30};

// A verified package waiting for the restart.
struct Package {
  Update update;
  std::vector<std::uint8_t> bytes;
};

class Updater {
 public:
  // Fails for no endpoints, an endpoint that is not a valid https address
  // once filled in, or a public key that does not parse.
  static Result<Updater> build(const Config& config, std::shared_ptr<HttpTransport> transport,
                               Platform platform = this_platform());

  // Asks the endpoints in order; the next one only when the one before could
  // not be reached, answered with a failure status or took longer than the
  // check's limit. 204 means no update.
  Result<std::optional<Update>> check() const;

  // How long one endpoint may take to give its whole manifest. The stall
  // time-out alone would let a server that sends a byte now and then hold
  // a check for hours.
  void set_check_limit(std::chrono::milliseconds limit) { check_limit_ = limit; }

  // Called for every received piece with its length and the announced total
  // (nothing when unknown).
  using PieceCallback = std::function<void(std::size_t piece, std::optional<std::uint64_t> total)>;

  // Downloads the package whole into memory, then checks its signature and
  // the version it was signed for. Cancelled through `cancel`.
  Result<Package> download(const Update& update, const PieceCallback& on_piece, HttpCancel* cancel) const;

  const std::vector<std::string>& endpoints() const { return endpoints_; }

 private:
  Updater(std::vector<std::string> endpoints, PublicKey key, std::string current, Platform platform,
          std::shared_ptr<HttpTransport> transport);

  std::vector<std::string> endpoints_;  // filled in
  PublicKey key_;
  std::string current_;
  Platform platform_;
  std::shared_ptr<HttpTransport> transport_;
  std::chrono::milliseconds check_limit_{kCheckLimit};
};

// Checks a downloaded package against its update's signature and `key`.
Result<void> verify_package(const PublicKey& key, const Update& update, std::span<const std::uint8_t> bytes);

// Hands a verified package to this system's installer (platform file).
// Success means the installer has started and the shell should end.
Result<void> start_installer(const Package& package);

// Starts a new instance of this executable with this one's arguments, which
// waits for this one's single-instance guard (platform file).
Result<void> start_new_instance();

// How much a package may be: the whole of it is held in memory.
inline constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
// A manifest is small; anything larger is not one.
inline constexpr std::uint64_t kMaxManifestBytes = 1ull << 20;

}  // namespace hx::update
