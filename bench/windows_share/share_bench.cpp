// The Windows share's cost per 1080p frame under Wine: the whole capture
// loop (poll, staging read-back on Wine's Direct3D 11 device, downscale when
// the share is narrower, WIC JPEG, the channel) against stand-in capture
// objects that hand out one ready texture, beside bare WIC encoding of the
// same picture with the same reusable encoder.
// Usage: hx_wgc_share_bench.exe [frames, default 120]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "capture_video/video_capture.h"
#include "capture_video/video_platform.h"
#include "capture_video/wgc_frame_source.h"
#include "imaging/image_encoder.h"
#include "test_host.h"
#include "wgc_standins.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start, int frames) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

// A channel that keeps nothing, so the page's side costs nothing.
class NullChannel final : public hx::Channel {
 public:
  std::uint32_t id() const override { return 1; }
  hx::Status send_json(const hx::Json&) override { return {}; }
  hx::Status send_bytes(std::span<const std::uint8_t> bytes) override {
    bytes_ += bytes.size();
    ++frames_;
    return {};
  }
  std::size_t frames_ = 0;
  std::size_t bytes_ = 0;
};

double bare_encode_ms(const std::vector<std::uint8_t>& pixels, int frames) {
  auto encoder = hx::create_reusable_encoder(hx::share_options(0.6f));
  if (!encoder) {
    std::fprintf(stderr, "no encoder: %s\n", encoder.error().c_str());
    std::exit(1);
  }
  (void)hx::encode_bgra(pixels, 1920, 1080, hx::share_options(0.6f), &*encoder);  // warm-up
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    auto jpeg = hx::encode_bgra(pixels, 1920, 1080, hx::share_options(0.6f), &*encoder);
    if (!jpeg) std::exit(1);
  }
  return ms_since(start, frames);
}

double share_ms(std::uint32_t width, int frames, std::size_t& sent) {
  hx::test::WgcScript script;
  hx::test::FakeClock clock;
  hx::ShareControl control;
  NullChannel channel;
  script.clock = &clock;
  script.stop = &control.stop;
  script.reuse_textures = true;
  script.item_size = {1920, 1080};
  hx::test::StandinFrame frame{{1920, 1080}, hx::FrameSize{1920, 1080}};
  frame.gradient = true;
  // One frame interval apart: every frame is due.
  for (int i = 0; i < frames + 1; ++i) script.steps.push_back({frame, 16'667});
  hx::wgc::WgcTarget target;
  target.monitor = reinterpret_cast<HMONITOR>(std::intptr_t{0x10001});
  target.monitor_size = {1920, 1080};
  const hx::wgc::WgcPlatform platform = hx::test::standin_platform(script);
  Clock::time_point start;
  std::thread thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    start = Clock::now();
    hx::run_share([&] { return hx::wgc::open_wgc_frame_source(platform, target); }, {width, 60, 0.6f}, channel,
                  control, clock, {hx::minimized_window_line(), hx::reusable_encoder_name()});
  });
  thread.join();
  sent = channel.frames_;
  return ms_since(start, frames + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  hx::test::StandinFrame frame;
  frame.texture = {1920, 1080};
  frame.gradient = true;
  const std::vector<std::uint8_t> pixels = hx::test::standin_pixels(frame);

  const double bare = bare_encode_ms(pixels, frames);
  std::size_t sent_full = 0;
  std::size_t sent_small = 0;
  const double full = share_ms(1920, frames, sent_full);
  const double small = share_ms(1280, frames, sent_small);
  std::printf("bare WIC JPEG encode, 1920x1080:                 %.2f ms per frame\n", bare);
  std::printf("share 1920x1080 -> 1920x1080 (read-back, encode): %.2f ms per frame (%zu sent), %.2fx bare\n", full,
              sent_full, full / bare);
  std::printf("share 1920x1080 -> 1280x720 (read-back, downscale, encode): %.2f ms per frame (%zu sent), %.2fx bare\n",
              small, sent_small, small / bare);
  std::printf("goal: share at full size <= 1.25x bare\n");
  return 0;
}
