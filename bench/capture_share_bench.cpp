// One 1080p frame through the share's path (XShm read-back of the root
// window, the downscale when the share is smaller, JPEG at 0.6 with the
// reusable encoder, a send into a channel that drops it) against bare
// tjCompress2 of a frame of the same size. The root window first gets a
// picture like a working desktop's (windows of text, a photo-like
// background): an empty screen encodes to a tenth of a real frame's bytes
// and time. Needs an X display of 1920×1080 or more:
//   Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99 build/linux/bench/hx_bench
//     --benchmark_filter='Share|BareTj' --benchmark_repetitions=3

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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

// BGRX pixels of a desktop at work, the same every run: a smooth, photo-like
// background, and windows with title bars and lines of small glyphs (the
// fine detail text gives a real screen).
std::vector<std::uint8_t> desktop_picture() {
  const std::size_t w = kFrame.width;
  const std::size_t h = kFrame.height;
  std::vector<std::uint8_t> px(w * h * 4);
  std::uint32_t seed = 20240611;
  auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto put = [&px, w](std::size_t x, std::size_t y, int r, int g, int b) {
    std::uint8_t* p = &px[(y * w + x) * 4];
    p[0] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    p[3] = 255;
  };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const double fx = static_cast<double>(x);
      const double fy = static_cast<double>(y);
      const double v = std::sin(fx / 37.0 + std::sin(fy / 53.0) * 2.0) + std::sin(fy / 29.0 - fx / 91.0) +
                       0.5 * std::sin((fx + fy) / 11.0);
      const int grain = static_cast<int>(rnd() % 24);
      put(x, y, 70 + static_cast<int>(v * 40) + grain, 90 + static_cast<int>(v * 30) + grain,
          120 - static_cast<int>(v * 25) + grain);
    }
  }
  for (int window = 0; window < 7; ++window) {
    const std::size_t x0 = rnd() % (w - 700);
    const std::size_t y0 = rnd() % (h - 450);
    const std::size_t ww = 400 + rnd() % 300;
    const std::size_t wh = 250 + rnd() % 200;
    const bool dark = window % 2 == 1;
    for (std::size_t y = y0; y < y0 + wh; ++y) {
      for (std::size_t x = x0; x < x0 + ww; ++x) {
        if (y < y0 + 28) put(x, y, 48, 52, 64);
        else if (dark) put(x, y, 30, 33, 42);
        else put(x, y, 246, 246, 242);
      }
    }
    for (std::size_t line = y0 + 40; line + 12 < y0 + wh; line += 18) {
      std::size_t x = x0 + 12;
      while (x + 60 < x0 + ww) {
        const std::size_t word = 2 + rnd() % 9;
        for (std::size_t g = 0; g < word && x + 7 < x0 + ww; ++g, x += 7) {
          const std::uint32_t bits = rnd();
          for (std::size_t gy = 0; gy < 9; ++gy) {
            for (std::size_t gx = 0; gx < 5; ++gx) {
              if ((bits >> ((gy * 5 + gx) % 24)) & 1u) {
                if (dark) put(x + gx, line + gy, 220, 224, 230);
                else put(x + gx, line + gy, 30, 30, 36);
              }
            }
          }
        }
        x += 7;
      }
    }
  }
  return px;
}

// Puts the picture on the root window once, so every read-back reads it.
bool paint_root(Display* d) {
  static std::vector<std::uint8_t> picture = desktop_picture();
  XImage* image = XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))),
                               ZPixmap, 0, reinterpret_cast<char*>(picture.data()), kFrame.width, kFrame.height, 32,
                               static_cast<int>(kFrame.width * 4));
  if (image == nullptr) return false;
  const ::Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  XSetWindowBackgroundPixmap(d, root, None);
  XPutImage(d, root, gc, image, 0, 0, 0, 0, kFrame.width, kFrame.height);
  XFreeGC(d, gc);
  image->data = nullptr;  // the picture's vector owns the pixels
  XDestroyImage(image);
  XSync(d, False);
  return true;
}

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
    if (!paint_root(d)) {
      state.SkipWithError("XCreateImage failed");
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
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = encode_bgra(frame, kFrame.width, kFrame.height, share_options(0.6f), &*encoder);
    bytes = jpeg ? jpeg->size() : 0;
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["jpeg_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_ShareEncodeOnly1080p)->Unit(benchmark::kMillisecond);

// The floor for each share size: bare tjCompress2 (BGRX, 4:2:0, quality 60)
// of the same picture already at that size.
void BM_BareTjCompress(benchmark::State& state) {
  auto screen = Screen::open(state);
  if (!screen) return;
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const FrameSize out{width, width * 1080 / 1920};
  std::vector<std::uint8_t> frame(screen->read().begin(), screen->read().end());
  if (out != kFrame) frame = downscale_bgra(frame, kFrame.width, kFrame.height, out.width, out.height, {});
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    tjCompress2(tj.get(), frame.data(), static_cast<int>(out.width), static_cast<int>(out.width * 4),
                static_cast<int>(out.height), TJPF_BGRX, &jpeg, &size, TJSAMP_420, 60, 0);
    benchmark::DoNotOptimize(jpeg);
  }
  state.counters["jpeg_bytes"] = benchmark::Counter(static_cast<double>(size));
  tjFree(jpeg);
}
BENCHMARK(BM_BareTjCompress)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hx
