// Drives the Windows update facility against a loopback server: builds the
// updater from one endpoint template, checks, downloads and verifies, and
// prints one line per step for the driver script to read.
// Usage: hx_update_fetch <endpoint template> <certificate file or -> <host> <current version>
//        [cancel the download after this many milliseconds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/build_values.h"
#include "core/config.h"
#include "update/http.h"
#include "update/updater.h"

namespace {

int report(const hx::update::Error& error) {
  std::printf("error %d %s\n", static_cast<int>(error.kind), error.text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: hx_update_fetch TEMPLATE CERT|- HOST VERSION [CANCEL_MS]\n");
    return 2;
  }
  hx::Config config;
  config.version = argv[4];
  config.updater.endpoints = {argv[1]};
  // The test server signs with the development key, whatever key this
  // build's release trusts.
  config.updater.pubkey = hx::build::kDevelopmentUpdatePubkey;
  hx::update::HttpTrust trust;
  if (std::string(argv[2]) != "-") trust = {argv[2], {argv[3]}};
  auto updater = hx::update::Updater::build(config, hx::update::make_http_transport(trust));
  if (!updater) return report(updater.error());
  auto found = updater->check();
  if (!found) return report(found.error());
  if (!*found) {
    std::printf("no-update\n");
    return 0;
  }
  std::printf("latest %s\n", (*found)->version.c_str());
  hx::update::HttpCancel cancel;
  std::jthread canceller;
  if (argc == 6) {
    const auto delay = std::chrono::milliseconds(std::atol(argv[5]));
    canceller = std::jthread([&cancel, delay] {
      std::this_thread::sleep_for(delay);
      cancel.cancel();
    });
  }
  const auto started = std::chrono::steady_clock::now();
  std::size_t pieces = 0;
  std::uint64_t announced = 0;
  auto package = updater->download(
      **found,
      [&](std::size_t, std::optional<std::uint64_t> total) {
        ++pieces;
        announced = total.value_or(0);
      },
      &cancel);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("download took %lld ms\n", static_cast<long long>(elapsed));
  if (!package) return report(package.error());
  std::printf("ready %zu bytes, %zu pieces, announced %llu\n", package->bytes.size(), pieces,
              static_cast<unsigned long long>(announced));
  return 0;
}
