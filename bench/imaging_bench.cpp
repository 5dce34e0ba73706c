/*
 * Measures the cost of shrinking and JPEG-encoding a screen-sized BGRA frame, with a plain memory
 * copy and bare TurboJPEG as yardsticks. All benchmarks draw on two synthetic frames that are
 * built once and then shared read-only, so their figures refer to the same pixels. Setup stays
 * outside the timed loops, except in the one-off encode, where paying for it each time is the
 * point.
 */
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/scoped.h"
#include "imaging/downscale.h"
#include "imaging/image_encoder.h"

namespace hx {
namespace {

// A screen-like frame: gradients, some noise, and text-like runs of hard
// edges on a light background band.
std::vector<std::uint8_t> screen_frame(std::uint32_t w, std::uint32_t h) {
  // The fixed seed gives the same pixels in every run, which keeps times and JPEG sizes comparable
  // between runs.
  std::mt19937 rng(42);
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &pixels[(std::size_t{y} * w + x) * 4];
      const std::uint32_t noise = rng() % 12;
      // The factors leave room for the noise: the gradient reaches at most 199 and the noise 11,
      // so the sum of 210 never wraps a byte.
      p[0] = static_cast<std::uint8_t>(x * 200 / w + noise);
      p[1] = static_cast<std::uint8_t>(y * 180 / h + noise);
      p[2] = static_cast<std::uint8_t>((x + y) * 150 / (w + h) + 40);
      p[3] = 255;
      // Bands of glyph-like strokes: 1-2 pixel dark marks on white.
      if ((y / 24) % 3 == 1 && x % 600 < 520) {
        // Marks keep to rows 6 to 18 of a strip. In row 30, columns 1, 4, 9 and 12 are dark: for
        // column 4, 28 + 390 = 418, which 11 divides evenly.
        const bool ink = ((x * 7 + y * 13) % 11 < 3) && (y % 24) > 5 && (y % 24) < 19;
        const std::uint8_t v = ink ? 20 : 245;
        p[0] = p[1] = p[2] = v;
      }
    }
  }
  return pixels;
}

// Both frames are built on the first call, whichever is asked for, so callers fetch theirs before
// the timed loop. Any width other than 2560 yields the 1920×1080 frame, so a new size needs a
// frame here too.
const std::vector<std::uint8_t>& frame_of(std::uint32_t w) {
  static const auto qhd = screen_frame(2560, 1440);
  static const auto full_hd = screen_frame(1920, 1080);
  return w == 2560 ? qhd : full_hd;
}

void BM_MemcpyFrame(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto& source = frame_of(w);
  std::vector<std::uint8_t> copy(source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read; without it the copy could be optimised
    // away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_MemcpyFrame)->Args({2560, 1440})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The share's path: the previous result comes back as the scratch.
void BM_Downscale(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto tw = static_cast<std::uint32_t>(state.range(2));
  const auto th = static_cast<std::uint32_t>(state.range(3));
  const auto& source = frame_of(w);
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    scratch = downscale_bgra(source, w, h, tw, th, std::move(scratch));
    benchmark::DoNotOptimize(scratch.data());
  }
  // Throughput counts source bytes, not output, so rows with the same source but different targets
  // compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Downscale)
    ->Args({2560, 1440, 1920, 1080})
    ->Args({1920, 1080, 1280, 720})
    ->Args({1920, 1080, 960, 540})
    ->Args({2560, 1440, 320, 180})
    ->Unit(benchmark::kMicrosecond);

void BM_EncodeReusable(benchmark::State& state) {
  const auto& frame = frame_of(1920);
  const EncodeOptions options = share_options(0.6f);
  // Created once, outside the loop, so the gap to BM_EncodeOneOff shows what keeping the encoder
  // saves.
  auto encoder = create_reusable_encoder(options);
  if (!encoder) {
    state.SkipWithError(encoder.error().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = encode_bgra(frame, 1920, 1080, options, &*encoder);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeReusable)->Unit(benchmark::kMillisecond);

void BM_EncodeOneOff(benchmark::State& state) {
  const auto& frame = frame_of(1920);
  for (auto _ : state) {
    auto jpeg = encode_bgra(frame, 1920, 1080, share_options(0.6f));
    benchmark::DoNotOptimize(jpeg->data());
  }
}
BENCHMARK(BM_EncodeOneOff)->Unit(benchmark::kMillisecond);

// The library alone: one handle, one preallocated buffer, quality 60.
void BM_TurboJpegBare(benchmark::State& state) {
  const auto& frame = frame_of(1920);
  ScopedPtr<void, tjDestroy> handle(tjInitCompress());
  // The worst-case size for these dimensions, which TJFLAG_NOREALLOC depends on: the library may
  // then not grow the buffer, so it stays the one that the scoped pointer frees.
  const unsigned long capacity = tjBufSize(1920, 1080, TJSAMP_420);
  ScopedPtr<unsigned char, tjFree> buffer(tjAlloc(static_cast<int>(capacity)));
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* out = buffer.get();
    // The size goes in as the capacity and comes out as the JPEG's length, so it has to be reset
    // before each call.
    size = capacity;
    tjCompress2(handle.get(), frame.data(), 1920, 1920 * 4, 1080, TJPF_BGRX, &out, &size, TJSAMP_420, 60,
                TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(out);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_TurboJpegBare)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hx
