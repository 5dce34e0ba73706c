// One 1080p frame through the share's path (XShm read-back of the root
// window, the downscale when the share is smaller, JPEG at 0.6 with the
// reusable encoder, a send into a channel that drops it) against bare
// tjCompress2 of the same frame. Needs an X display of 1920×1080 or more:
//   Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99 build/linux/bench/hx_bench --benchmark_filter=Share

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <optional>

#include "capture_video/x11_frames.h"
#include "host/host.h"
#include "imaging/downscale.h"
#include "imaging/image_encoder.h"
#include "x11/display.h"

namespace hx {
namespace {

class NullChannel final : public Channel {
 public:
  std::uint32_t id() const override { return 1; }
  Status send_json(const Json&) override { return {}; }
  Status send_bytes(std::span<const std::uint8_t> bytes) override {
    bytes_ += bytes.size();
    return {};
  }
  std::size_t bytes_ = 0;
};

constexpr FrameSize kFrame{1920, 1080};

// The root window's top-left 1080p area through one reused XShm image.
struct Screen {
  x11::DisplayPtr display;
  std::optional<x11::ShmImage> image;

  static std::optional<Screen> open(benchmark::State& state) {
    auto display = x11::open_display();
    if (!display) {
      state.SkipWithError("no X display (run under Xvfb -screen 0 1920x1080x24)");
      return std::nullopt;
    }
    Display* d = display->get();
    if (DisplayWidth(d, DefaultScreen(d)) < 1920 || DisplayHeight(d, DefaultScreen(d)) < 1080) {
      state.SkipWithError("the X screen is smaller than 1920×1080");
      return std::nullopt;
    }
    auto image = x11::ShmImage::create(d, DefaultVisual(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)), kFrame);
    if (!image) {
      state.SkipWithError(image.error().c_str());
      return std::nullopt;
    }
    Screen s{std::move(*display), std::nullopt};
    s.image.emplace(std::move(*image));
    return s;
  }

  std::span<const std::uint8_t> read() {
    image->read(DefaultRootWindow(display.get()), 0, 0);
    return {reinterpret_cast<const std::uint8_t*>(image->image()->data), std::size_t{1920} * 1080 * 4};
  }
};

// The whole path; the argument is the share's width (1920: no downscale).
void BM_ShareFrame1080p(benchmark::State& state) {
  auto screen = Screen::open(state);
  if (!screen) return;
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const FrameSize out{width, width * 1080 / 1920};
  auto encoder = create_reusable_encoder(share_options(0.6f));
  if (!encoder) {
    state.SkipWithError(encoder.error().c_str());
    return;
  }
  NullChannel channel;
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    std::span<const std::uint8_t> pixels = screen->read();
    if (out != kFrame) {
      scratch = downscale_bgra(pixels, kFrame.width, kFrame.height, out.width, out.height, std::move(scratch));
      pixels = scratch;
    }
    auto jpeg = encode_bgra(pixels, out.width, out.height, share_options(0.6f), &*encoder);
    (void)channel.send_bytes(*jpeg);
  }
  state.counters["jpeg_bytes"] = benchmark::Counter(static_cast<double>(channel.bytes_) / state.iterations());
}
BENCHMARK(BM_ShareFrame1080p)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

// The read-back alone.
void BM_ShareXShmRead1080p(benchmark::State& state) {
  auto screen = Screen::open(state);
  if (!screen) return;
  for (auto _ : state) benchmark::DoNotOptimize(screen->read().data());
}
BENCHMARK(BM_ShareXShmRead1080p)->Unit(benchmark::kMillisecond);

// The encoder alone on the same frame, our wrapper and bare tjCompress2
// with the same settings (BGRX, 4:2:0, quality 60).
void BM_ShareEncodeOnly1080p(benchmark::State& state) {
  auto screen = Screen::open(state);
  if (!screen) return;
  std::vector<std::uint8_t> frame(screen->read().begin(), screen->read().end());
  auto encoder = create_reusable_encoder(share_options(0.6f));
  for (auto _ : state) {
    auto jpeg = encode_bgra(frame, kFrame.width, kFrame.height, share_options(0.6f), &*encoder);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_ShareEncodeOnly1080p)->Unit(benchmark::kMillisecond);

void BM_BareTjCompress1080p(benchmark::State& state) {
  auto screen = Screen::open(state);
  if (!screen) return;
  std::vector<std::uint8_t> frame(screen->read().begin(), screen->read().end());
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    tjCompress2(tj.get(), frame.data(), 1920, 1920 * 4, 1080, TJPF_BGRX, &out, &size, TJSAMP_420, 60, 0);
    benchmark::DoNotOptimize(out);
  }
  tjFree(out);
}
BENCHMARK(BM_BareTjCompress1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hx
