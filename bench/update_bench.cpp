#include <benchmark/benchmark.h>

#include <gcrypt.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "update/ed25519.h"
#include "update/http.h"
#include "update/minisign.h"
#include "update/updater.h"

namespace hx::update {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 100 MB of random bytes, signed once by the minisign tool with the
// development key (the shell itself has no signing code).
struct SignedPackage {
  std::vector<std::uint8_t> bytes;
  PublicKey key;
  Signature signature;

  SignedPackage() {
    const fs::path dir = fs::temp_directory_path() / ("hx-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    bytes.resize(100'000'000);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t v = rng();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(dir / "package.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string fixtures = HX_BENCH_FIXTURES;
    const std::string cmd = "minisign -S -s '" + fixtures + "/update-dev.key' -m '" + (dir / "package.bin").string() +
                            "' -t 'version:0.3.9' </dev/null >/dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    key = *parse_public_key(read_file(fixtures + "/update-dev.pub"));
    signature = *parse_signature(read_file(dir / "package.bin.minisig"));
    fs::remove_all(dir);
  }
};

const SignedPackage& package() {
  static const SignedPackage p;
  return p;
}

// The whole check of a downloaded package: BLAKE2b-512 of the 100 MB, then
// the two Ed25519 verifications.
void BM_UpdateVerifyPrehashed100MB(benchmark::State& state) {
  const auto& p = package();
  for (auto _ : state) {
    auto r = verify_signature(p.key, p.signature, p.bytes);
    if (!r) state.SkipWithError(r.error().text.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}
BENCHMARK(BM_UpdateVerifyPrehashed100MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: libgcrypt's BLAKE2b-512 of the same bytes, nothing else.
void BM_UpdateRawBlake2b100MB(benchmark::State& state) {
  const auto& p = package();
  for (auto _ : state) {
    unsigned char digest[64];
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest, p.bytes.data(), p.bytes.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}
BENCHMARK(BM_UpdateRawBlake2b100MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Resident set size now, and its peak, from /proc/self/status (kB).
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

class Counting final : public HttpSink {
 public:
  Result<void> on_start(std::optional<std::uint64_t> total) override {
    if (total) bytes.reserve(*total);
    return {};
  }
  Result<void> on_piece(std::span<const std::uint8_t> piece) override {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  }
  std::vector<std::uint8_t> bytes;
};

// The transport against tools/update_server.py on loopback
// (bench/update_download.sh starts it and sets the variables); the package
// is held in memory once, as the download task holds it.
void BM_UpdateDownloadLoopback(benchmark::State& state) {
  const char* url = std::getenv("HX_BENCH_UPDATE_URL");
  const char* cert = std::getenv("HX_BENCH_UPDATE_CERT");
  if (url == nullptr || cert == nullptr) {
    state.SkipWithError("run through bench/update_download.sh");
    return;
  }
  auto transport = make_http_transport(HttpTrust{cert, {"localhost", "127.0.0.1"}});
  // The first transfer opens libcurl and its TLS libraries; one small request
  // first keeps their pages out of the package's peak.
  if (const char* warm = std::getenv("HX_BENCH_UPDATE_WARMUP_URL"); warm != nullptr) {
    Counting sink;
    if (auto r = transport->get(warm, "application/json", sink, nullptr); !r) {
      state.SkipWithError(r.error().text.c_str());
      return;
    }
  }
  std::uint64_t size = 0;
  long rss_growth_kb = 0;
  for (auto _ : state) {
    const long before = status_kb("VmRSS:");
    {
      Counting sink;
      auto r = transport->get(url, "application/octet-stream", sink, nullptr);
      if (!r) {
        state.SkipWithError(r.error().text.c_str());
        return;
      }
      size = sink.bytes.size();
      rss_growth_kb = std::max(rss_growth_kb, status_kb("VmHWM:") - before);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  // MiB, as the throughput (bytes_per_second) is printed in binary units.
  state.counters["package_MiB"] = static_cast<double>(size) / 1048576;
  state.counters["peak_growth_MiB"] = static_cast<double>(rss_growth_kb) / 1024;
}
BENCHMARK(BM_UpdateDownloadLoopback)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace hx::update
