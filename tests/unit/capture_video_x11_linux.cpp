// The X11 frame source against an X server of the test's own: a bordered
// window's frames, the read-error text.

#include <gtest/gtest.h>

#include "x11/xlib.h"

#include <X11/Xutil.h>

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "capture_sources/monitors.h"
#include "capture_video/capture_loop.h"
#include "capture_video/share_clock.h"
#include "capture_video/video_platform.h"
#include "capture_video/x11_frame_source.h"
#include "capture_video_fakes.h"
#include "capture_video_xvfb.h"
#include "imaging_decode.h"
#include "logs_test_support.h"
#include "test_host.h"
#include "core/scoped.h"
#include "x11/display.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

constexpr CaptureLoopTexts kTexts{"[capture-video] свёрнуто (тест)", "TEST"};

// A mapped window of one colour with an X border of another, drawn by the
// server itself (the background pixel), so no client needs to stay busy.
class ColourWindow {
 public:
  ColourWindow(Display* d, int x, int y, unsigned w, unsigned h, unsigned border, unsigned long rgb)
      : d_(d) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = rgb;
    attrs.border_pixel = 0xffffff;
    attrs.override_redirect = True;
    window_ = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, border, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWBorderPixel | CWOverrideRedirect, &attrs);
    XSelectInput(d, window_, StructureNotifyMask);
    XMapWindow(d, window_);
    for (;;) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e.xmap.window == window_) break;
    }
    XSync(d, False);
  }
  ~ColourWindow() {
    XDestroyWindow(d_, window_);
    XSync(d_, False);
  }
  ::Window id() const { return window_; }

 private:
  Display* d_;
  ::Window window_ = None;
};

struct X11Share : ::testing::Test {
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << "Xvfb is not installed";
    auto opened = x11::open_display();
    ASSERT_TRUE(opened) << opened.error();
    display = std::move(*opened);
  }

  std::unique_ptr<FrameSource> source_for(const ShareSource& source) {
    auto made = open_frame_source(source);
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : nullptr;
  }

  test::OwnXServer server;
  x11::DisplayPtr display;
};

// DISPLAY as a test sets it, put back afterwards.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    if (value != nullptr) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayVariable() {
    if (previous_) {
      setenv("DISPLAY", previous_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(CaptureVideoDisplay, NoXServerIsToldInRussianToTheLogAndThePage) {
  struct Case {
    const char* display;
    const char* why;
  };
  // Display 65000 has no server: its socket is never there.
  const Case cases[] = {
      {nullptr, "демонстрация экрана работает только в сеансе X11: переменная DISPLAY не задана"},
      {"", "демонстрация экрана работает только в сеансе X11: переменная DISPLAY не задана"},
      {":65000", "не удалось подключиться к X-серверу «:65000»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display == nullptr ? "(unset)" : c.display);
    test::LogFolder logs;
    DisplayVariable display(c.display);
    EXPECT_FALSE(video_capture_supported());
    EXPECT_EQ(logs.messages("screen-capture.log"),
              std::vector<std::string>{std::string("[capture-video] X11 недоступен, нативный захват выключен: ") +
                                       c.why});
    auto resolved = resolve_share_source(WindowSource{12345});
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), c.why);
    auto opened = open_frame_source(WindowShare{12345});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.why);
  }
}

// A clock whose sleeps pass at once; after `budget` of them the share is
// stopped, so a share that never sends still ends.
class BudgetClock : public ShareClock {
 public:
  BudgetClock(std::atomic<bool>& stop, int budget) : stop_(stop), budget_(budget) {}
  std::int64_t now_us() override { return now_; }
  void sleep_us(std::int64_t us) override {
    now_ += std::max<std::int64_t>(us, 1);
    if (--budget_ <= 0) stop_.store(true);
  }

 private:
  std::atomic<bool>& stop_;
  int budget_;
  std::int64_t now_ = 1'000'000;
};

TEST_F(X11Share, ABorderedWindowSendsFramesOfItsInsideOnly) {
  for (unsigned border : {0u, 4u}) {
    SCOPED_TRACE(border);
    test::LogFolder logs;
    testing::CodecThread codec;
    ColourWindow window(display.get(), 30, 20, 200, 120, border, 0x20c060);
    auto source = source_for(WindowShare{static_cast<std::int64_t>(window.id())});
    ASSERT_TRUE(source);
    std::atomic<bool> stop{false};
    BudgetClock clock(stop, 400);
    test::RecordingChannel channel(1);
    ASSERT_TRUE(run_capture_loop(*source, {1920, 30, 0.9f}, channel, stop, clock, kTexts));

    std::vector<test::Message> frames;
    for (const auto& m : channel.messages()) {
      if (m.binary) frames.push_back(m);
    }
    ASSERT_FALSE(frames.empty()) << "no frame sent";
    EXPECT_EQ(test::jpeg_size(frames.back().bytes), (FrameSize{200, 120}));
    auto decoded = testing::decode_jpeg(frames.back().bytes);
    ASSERT_TRUE(decoded);
    // Corners and centre are the window's colour: the white border is not in the picture.
    for (auto [x, y] : {std::pair{0u, 0u}, {199u, 119u}, {100u, 60u}}) {
      const std::size_t at = (std::size_t{y} * 200 + x) * 4;
      EXPECT_NEAR(decoded->bgra[at], 0x60, 16) << x << "," << y;
      EXPECT_NEAR(decoded->bgra[at + 1], 0xc0, 16) << x << "," << y;
      EXPECT_NEAR(decoded->bgra[at + 2], 0x20, 16) << x << "," << y;
    }
    const auto lines = logs.messages("screen-capture.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("кадр не того размера") != std::string::npos; }),
              0);
  }
}

TEST_F(X11Share, AFailedReadKeepsTheReadErrorWording) {
  // An area off the root cannot be read: the server answers BadMatch.
  MonitorInfo outside{0, "", 5000, 5000, 64, 64, false};
  auto source = source_for(ScreenShare{outside});
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->start(source->initial_size()));
  ASSERT_TRUE(source->next_frame());
  auto frame = source->read_frame();
  ASSERT_FALSE(frame);
  EXPECT_TRUE(frame.error().starts_with("не удалось прочитать кадр из видеопамяти: XShmGetImage: BadMatch"))
      << frame.error();
}

// The pixel at (x, y) of a frame just read, as blue, green, red.
std::array<int, 3> pixel_at(const FrameView& frame, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * frame.size.width + x) * 4;
  return {frame.pixels[at], frame.pixels[at + 1], frame.pixels[at + 2]};
}

// Reads frames until `done` holds for one, bounded; none is a failure.
template <typename F>
std::optional<FrameView> read_until(FrameSource& source, F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (source.closed()) return std::nullopt;
    if (source.next_frame()) {
      auto frame = source.read_frame();
      if (!frame) {
        ADD_FAILURE() << frame.error();
        return std::nullopt;
      }
      if (done(*frame)) return *frame;
    }
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

bool is_dark(std::array<int, 3> p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }
bool is_colour(std::array<int, 3> p) {
  return std::abs(p[0] - 0x60) < 8 && std::abs(p[1] - 0xc0) < 8 && std::abs(p[2] - 0x20) < 8;
}

TEST_F(X11Share, ThePointerIsDrawnAtItsHotspotAndMovingItMakesAFrame) {
  // Xvfb's pointer is the server's own cross (16×16, hotspot 7,7: a dark
  // centre in a light outline).
  ColourWindow window(display.get(), 100, 80, 200, 120, 0, 0x20c060);
  Display* d = display.get();
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 150, 130);
  XSync(d, False);

  struct Case {
    const char* name;
    ShareSource share;
    int left, top;  // the picture's origin on the root
  };
  const Case cases[] = {
      {"screen", ScreenShare{MonitorInfo{0, "screen", 0, 0, 640, 480, true}}, 0, 0},
      {"window", WindowShare{static_cast<std::int64_t>(window.id())}, 100, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 150, 130);
    XSync(d, False);
    auto source = source_for(c.share);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->start(source->initial_size()));
    auto first = read_until(*source, [](const FrameView&) { return true; });
    ASSERT_TRUE(first);
    EXPECT_TRUE(is_dark(pixel_at(*first, 150 - c.left, 130 - c.top)));
    EXPECT_TRUE(is_colour(pixel_at(*first, 150 - c.left + 20, 130 - c.top)));

    // The window is still: only the pointer's move makes the next frame.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 170, 150);
    XSync(d, False);
    auto moved = read_until(*source, [&](const FrameView& f) { return is_dark(pixel_at(f, 170 - c.left, 150 - c.top)); });
    ASSERT_TRUE(moved) << "no frame with the pointer at its new place";
    EXPECT_TRUE(is_colour(pixel_at(*moved, 150 - c.left, 130 - c.top)));
  }

  // Off the window, the pointer is not in the window's picture.
  auto source = source_for(WindowShare{static_cast<std::int64_t>(window.id())});
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->start(source->initial_size()));
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 150, 130);
  XSync(d, False);
  ASSERT_TRUE(read_until(*source, [](const FrameView& f) { return is_dark(pixel_at(f, 50, 50)); }));
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 500, 400);
  XSync(d, False);
  auto left = read_until(*source, [](const FrameView& f) { return is_colour(pixel_at(f, 50, 50)); });
  ASSERT_TRUE(left) << "the pointer stayed in the picture after leaving the window";
}

// A monitor of the test's own, set and removed through RandR.
void set_monitor(Display* d, const char* name, int x, int width, int height) {
  ScopedPtr<XRRMonitorInfo, XRRFreeMonitors> m(XRRAllocateMonitor(d, 0));
  m.get()->name = XInternAtom(d, name, False);
  m.get()->x = x;
  m.get()->y = 0;
  m.get()->width = width;
  m.get()->height = height;
  m.get()->mwidth = width / 4;
  m.get()->mheight = height / 4;
  XRRSetMonitor(d, DefaultRootWindow(d), m.get());
  XSync(d, False);
}

TEST_F(X11Share, AScreenFollowsItsMonitorsSizeAndClosesWhenItGoes) {
  Display* d = display.get();
  set_monitor(d, "HX-TEST", 0, 200, 100);
  std::optional<MonitorInfo> monitor;
  for (MonitorInfo& m : enumerate_monitors_logged()) {
    if (m.name == "HX-TEST") monitor = m;
  }
  ASSERT_TRUE(monitor);
  test::LogFolder logs;
  testing::CodecThread codec;
  auto source = source_for(ScreenShare{*monitor});
  ASSERT_TRUE(source);
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  test::RecordingChannel channel(1);
  // The layout changes from another thread while the share runs: bigger,
  // then gone.
  std::thread changer([&] {
    auto frames = [&] {
      std::size_t n = 0;
      for (const auto& m : channel.messages()) n += m.binary ? 1 : 0;
      return n;
    };
    auto wait_frames = [&](std::size_t n) {
      for (int i = 0; i < 5000 && frames() < n; ++i) std::this_thread::sleep_for(2ms);
    };
    auto other = x11::open_display();
    wait_frames(1);
    XRRDeleteMonitor(other->get(), DefaultRootWindow(other->get()), XInternAtom(other->get(), "HX-TEST", False));
    set_monitor(other->get(), "HX-TEST", 0, 240, 120);
    // Drawing on the root makes frames come.
    ColourWindow paint(other->get(), 10, 10, 20, 20, 0, 0x808080);
    wait_frames(2);
    XRRDeleteMonitor(other->get(), DefaultRootWindow(other->get()), XInternAtom(other->get(), "HX-TEST", False));
    XSync(other->get(), False);
    // A share that does not notice ends by its flag, and the test fails
    // rather than hangs.
    for (int i = 0; i < 10'000 && !ended; ++i) std::this_thread::sleep_for(2ms);
    stop = true;
  });
  SteadyShareClock clock;
  auto result = run_capture_loop(*source, {1920, 30, 0.6f}, channel, stop, clock, kTexts);
  ended = true;
  changer.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "источник захвата закрылся — демонстрация остановлена");
  std::vector<FrameSize> sizes;
  for (const auto& m : channel.messages()) {
    if (m.binary) sizes.push_back(test::jpeg_size(m.bytes).value_or(FrameSize{}));
  }
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), (FrameSize{200, 100}));
  EXPECT_EQ(sizes.back(), (FrameSize{240, 120}));
  const auto lines = logs.messages("screen-capture.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[capture-video] размер источника изменился: 240×120, кадр трансляции 240×120"),
            lines.end());
}

}  // namespace
}  // namespace hx
