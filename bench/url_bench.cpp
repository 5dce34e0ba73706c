// URL parsing throughput on a mix of the addresses the link policy sees:
// service pages, external links with queries and fragments, odd forms.
// items_per_second is URLs parsed (and serialised) per second.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "core/url.h"

namespace {

constexpr std::array<std::string_view, 16> kMix = {
    "https://halvex.chat/app/?shell=0.3.8",
    "https://halvex.chat/channels/1234567890/9876543210",
    "https://www.halvex.app/invite/AbCdEf",
    "https://example.com",
    "https://en.wikipedia.org/wiki/Uniform_Resource_Locator#Syntax",
    "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s",
    "https://github.com/owner/repo/blob/main/src/file.cpp#L10-L20",
    "http://192.168.0.1:8080/admin/../status?verbose=1",
    "https://user:secret@files.example.org/a/./b/../c.txt",
    "  https://EXAMPLE.com:443/Path%20With%20Spaces?q=a b  ",
    "https://пример.рф/страница?запрос=1",
    "http://[2001:db8::1]:8443/x",
    "mailto:someone@example.com?subject=Hello",
    "https://cdn.example.net/assets/img/logo@2x.png?v=1700000000",
    "https://shop.example.com/search?q=%D0%BA%D0%BD%D0%B8%D0%B3%D0%B0&page=2&sort=price",
    "ftp://mirror.example.edu/pub/linux/",
};

void BM_ParseUrlMix(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (auto input : kMix) {
      auto url = hx::parse_url(input);
      benchmark::DoNotOptimize(url);
      if (url) {
        auto href = url->href();
        benchmark::DoNotOptimize(href);
      }
    }
  }
  for (auto input : kMix) bytes += input.size();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMix.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseUrlMix);

// Hosts that need the UTS #46 mapping (ICU), in scripts every version of
// the parser could map.
constexpr std::array<std::string_view, 4> kInternational = {
    "https://пример.рф/страница",
    "https://bücher.example.de/faß?q=1",
    "https://例え.テスト/パス",
    "https://ΠΑΡΆΔΕΙΓΜΑ.δοκιμή/",
};

void BM_ParseUrlInternational(benchmark::State& state) {
  for (auto _ : state) {
    for (auto input : kInternational) {
      auto url = hx::parse_url(input);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kInternational.size()));
}
BENCHMARK(BM_ParseUrlInternational);

}  // namespace
