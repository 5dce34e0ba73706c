// The Windows share's whole capture thread in process: the setup, the loop
// and the end, against stand-in capture objects whose frames are real
// Direct3D 11 textures on Wine's device (wgc_standins.h), a fake clock and a
// recording channel. The read-back, the size rules, the pacer, the empty
// polls, the pool's recreation, the messages and the log lines run as they
// do for a real share.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "../unit/imaging_decode.h"
#include "../unit/logs_test_support.h"
#include "capture_video/video_capture.h"
#include "capture_video/video_platform.h"
#include "capture_video/wgc_frame_source.h"
#include "core/json.h"
#include "test_host.h"
#include "wgc_standins.h"

namespace hx::test {
namespace {

using wgc::WgcTarget;

// Notes how many of the pool's frames the share holds whenever it sleeps.
class WatchingClock final : public FakeClock {
 public:
  explicit WatchingClock(WgcScript& script) : script_(script) {}
  // Notes the count before handing on to FakeClock, so held_while_sleeping gets one entry per
  // sleep, in the same order as the clock's own list of sleeps.
  void sleep_us(std::int64_t duration) override {
    held_while_sleeping.push_back(script_.frames_open);
    FakeClock::sleep_us(duration);
  }
  std::vector<int> held_while_sleeping;

 private:
  // Refers to the script of the WgcShare around it, which has to outlive the clock.
  WgcScript& script_;
};

// One share with its script, clock, channel and logs. A test fills script and target, calls run()
// once and then reads the results. The member order matters: clock binds to script in its
// initializer, so script has to be declared first.
struct WgcShare {
  testing::CodecThread codec;
  LogFolder logs;
  WgcScript script;
  WatchingClock clock{script};
  ShareControl control;
  RecordingChannel channel{7};
  WgcTarget target;

  WgcShare() {
    script.clock = &clock;
    script.stop = &control.stop;
    target.monitor = reinterpret_cast<HMONITOR>(std::intptr_t{0x10001});
    target.monitor_size = {1280, 720};
  }

  // The capture thread's body, on a thread of its own as a share's is.
  void run(ShareSettings settings) {
    const wgc::WgcPlatform platform = standin_platform(script);
    // Capturing by reference is fine here because the thread is joined before this function's
    // locals go away.
    std::thread thread([&] {
      // The source is opened by a callback inside run_share, on the capture thread, so a failing
      // setup step takes the same way to the channel and the log as a failure in the loop.
      run_share([&] { return wgc::open_wgc_frame_source(platform, target); }, settings, channel, control, clock,
                {minimized_window_line(), reusable_encoder_name()});
    });
    // After the join nothing writes to the script, the channel or the clock any more, so the tests
    // read them without a lock.
    thread.join();
  }

  std::vector<std::string> lines() const { return logs.messages("screen-capture.log"); }
  // Compares whole lines, for messages whose text is known to the last character; count() below
  // takes a prefix, for lines that end in measured times or the platform's error text.
  bool logged(std::string_view line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::size_t count(std::string_view prefix) const {
    auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  std::vector<FrameSize> frame_sizes() const {
    std::vector<FrameSize> sizes;
    for (const auto& m : channel.messages()) {
      // An image whose size cannot be read still takes its place in the list, as an empty
      // FrameSize, so a comparison with the expected sizes fails instead of silently missing one
      // image.
      if (m.binary) sizes.push_back(jpeg_size(m.bytes).value_or(FrameSize{}));
    }
    return sizes;
  }
  // The error message that ended the share, if one did.
  std::optional<std::string> error() const {
    auto messages = channel.messages();
    // Only the last message counts: an error followed by anything else is not the end of the share
    // and gives nullopt. The binary check comes first because an image has no JSON to look into.
    if (messages.empty() || messages.back().binary || messages.back().json["type"] != "error") return std::nullopt;
    return messages.back().json["message"].get<std::string>();
  }
  std::vector<std::string> calls() { return script.calls(); }
};

// Exact matches only, unlike WgcShare::count: "D3D11CreateDevice 1" must not be satisfied by a
// longer call that begins the same way.
std::size_t count_of(const std::vector<std::string>& all, std::string_view item) {
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), item));
}

TEST(WgcCapture, ScreenShareReadsTheFramesBackFromTheDeviceAndSendsThemReducedAsJpeg) {
  WgcShare share;
  share.script.item_size = {202, 100};  // a row that no GPU pitch matches
  for (int i = 0; i < 3; ++i) share.script.steps.push_back(StandinStep::arrive({202, 100}, 100'000));
  // Width limit 160, 10 frames per second, JPEG quality 0.6. The 202×100 source is scaled to width
  // 160; the height would be 100 · 160 / 202 ≈ 79.2 and comes out as the even 78.
  share.run({160, 10, 0.6f});

  const auto messages = share.channel.messages();
  // One "video-format" message and then the three images, so messages[3] below is the last image.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].json.dump(),
            R"({"codec":"jpeg","fps":10,"height":78,"quality":0.6000000238418579,"type":"video-format","width":160})");
  EXPECT_EQ(share.frame_sizes(), std::vector<FrameSize>(3, FrameSize{160, 78}));
  auto decoded = testing::decode_jpeg(messages[3].bytes);
  ASSERT_TRUE(decoded.has_value());
  // Rows near the top, in the middle and near the bottom of the 78: a read-back that took the
  // wrong row pitch would drift further with each row, so one row alone would not show it. Column
  // 80 of row 39 starts at byte (39 · 160 + 80) · 4 = 25280.
  for (std::size_t y : {std::size_t{2}, std::size_t{39}, std::size_t{75}}) {
    const std::size_t at = (y * 160 + 80) * 4;
    // JPEG is lossy, so each of the blue, green and red bytes may be off by up to 8.
    EXPECT_NEAR(decoded->bgra[at], 0x20, 8) << y;
    EXPECT_NEAR(decoded->bgra[at + 1], 0x80, 8) << y;
    EXPECT_NEAR(decoded->bgra[at + 2], 0xC0, 8) << y;
  }

  const std::vector<std::string> expected_lines{
      "[capture-video] устройство D3D11 создано (D3D_DRIVER_TYPE(1))",
      "[capture-video] захват начат: 160×78 (источник 202×100), JPEG качество 0.60",
      "[capture-video] кадр источника 202×100 → кадр трансляции 160×78 (уменьшение целого кадра)",
      "[capture-video] кадров отправлено: 3 за 0.3 с (",
      "[capture-video] захват завершён штатно",
  };
  const auto lines = share.lines();
  // The sizes have to match before the loop indexes both lists, and this also rules out extra log
  // lines. The lines are compared by prefix because the fourth goes on with a measured frame rate;
  // its end is checked separately.
  ASSERT_EQ(lines.size(), expected_lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(expected_lines[i])) << lines[i];
  EXPECT_TRUE(lines[3].ends_with("к/с в среднем), пропущено из-за размера: 0")) << lines[3];

  // The whole list is compared, so the order counts too: Closed is subscribed and the session's
  // options are set before StartCapture, and at the end the session is closed before its pool,
  // with the Closed handler removed last by the token 42 it was given.
  const std::vector<std::string> expected_calls{
      "D3D11CreateDevice 1",
      "CreateForMonitor",
      "CreateFreeThreaded 202x100 buffers=2 format=87",
      "CreateCaptureSession item=1",
      "add_Closed",
      "IsCursorCaptureEnabled 1",
      "IsBorderRequired 0",
      "MinUpdateInterval 1000000",  // 100 ms in 100-ns units
      "StartCapture",
      "session Close",
      "pool Close",
      "remove_Closed 42",
  };
  EXPECT_EQ(share.calls(), expected_calls);
  // Agile in COM's sense: the handler can be called from any thread without a proxy.
  EXPECT_TRUE(share.script.closed_handler_agile);
  EXPECT_EQ(share.script.frames_made, 3);
  // Frames come from a pool of two buffers, so one left open would take a buffer away from the
  // capture.
  EXPECT_EQ(share.script.frames_open, 0);
}

TEST(WgcCapture, EarlyFramesAreDroppedAndGivenBackAtOnce) {
  WgcShare share;
  // Every 40 ms at 10 frames per second: after each early frame the loop
  // sleeps until the due time, so every other one is sent (40, 140, 240,
  // 340 ms) and the rest are given back unread.
  for (int i = 0; i < 7; ++i) share.script.steps.push_back(StandinStep::arrive({640, 360}, 40'000));
  share.run({1920, 10, 0.6f});
  // Of the seven frames the first, third, fifth and seventh are sent.
  EXPECT_EQ(share.frame_sizes().size(), 4u);
  EXPECT_EQ(share.script.frames_made, 7);
  EXPECT_EQ(share.script.frames_open, 0);
  // The sleeps towards the due time stay within the pacer's 50 ms, and
  // the dropped frame is back in the pool before the loop sleeps.
  for (auto slept : share.clock.sleeps) EXPECT_LE(slept, 50'000);
  // As many zeros as there were sleeps: at no sleep did the share hold a frame.
  EXPECT_EQ(share.clock.held_while_sleeping, std::vector<int>(share.clock.sleeps.size(), 0));
}

TEST(WgcCapture, AResizedSourceSkipsOneFrameRecreatesThePoolAndGoesOnAtTheNewSize) {
  WgcShare share;
  // Two frames at the first size are sent, the one after the resize is skipped, and the fourth,
  // whose buffer already has the new size, is sent: three images and one skip, as the closing log
  // line counts them.
  share.script.steps.push_back(StandinStep::arrive({640, 360}, 100'000));
  share.script.steps.push_back(StandinStep::arrive({640, 360}, 100'000));
  // The first frame after the resize still has the old buffer, with the
  // new content size.
  share.script.steps.push_back({StandinFrame{{640, 360}, FrameSize{801, 601}}, 100'000});
  share.script.steps.push_back(StandinStep::arrive({801, 601}, 100'000));
  share.run({1920, 10, 0.6f});

  // 801×601 is below the width limit of 1920, so it is not reduced, only brought to even sides:
  // 800×600.
  EXPECT_EQ(share.frame_sizes(), (std::vector<FrameSize>{{640, 360}, {640, 360}, {800, 600}}));
  EXPECT_TRUE(share.logged("[capture-video] размер источника изменился: 801×601, кадр трансляции 800×600"));
  EXPECT_TRUE(share.logged("[capture-video] кадр не того размера пропущен: буфер кадра 640×360, содержимое 801×601, "
                           "размер источника 801×601 — пул пересоздан, зрителю пойдёт следующий кадр"));
  // The skipped frame causes the one Recreate; the next frame fits the new pool and causes none.
  // The pool takes the source's odd size, not the even size of the image.
  EXPECT_EQ(count_of(share.calls(), "Recreate 801x601 buffers=2 format=87 device=1"), 1u);
  const auto lines = share.lines();
  // The seconds and the rate in the middle of the line depend on the run, so only its two ends are
  // compared.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("[capture-video] кадров отправлено: 3 за ") && l.ends_with("пропущено из-за размера: 1");
  }));
  // No new format message: each image's own size counts.
  EXPECT_EQ(share.channel.messages()[0].json["width"], 640);
}

TEST(WgcCapture, AStillSourceIsReportedOnceAndItsBuffersAreHandedBackOnce) {
  WgcShare share;
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  // Enough empty polls to pass both the hand-back of the buffers and the notice about a still
  // source, and to go on after them, so the counts of 1 below show that neither repeats while the
  // source stays still.
  for (int i = 0; i < 250; ++i) share.script.steps.push_back(StandinStep::empty());
  share.run({1920, 30, 0.6f});

  EXPECT_EQ(share.count("[capture-video] источник давно не отдаёт кадры (статичная картинка — это норма; захват "
                        "продолжается)"),
            1u);
  EXPECT_EQ(share.count("[capture-video] кадров нет 400 мс — возвращаем буферы кадровому пулу"), 1u);
  // The buffers are handed back by recreating the pool at the size it already has.
  EXPECT_EQ(count_of(share.calls(), "Recreate 640x360 buffers=2 format=87 device=1"), 1u);
  EXPECT_TRUE(share.logged("[capture-video] захват завершён штатно"));
}

TEST(WgcCapture, TheItemsClosedEventEndsTheShareWithItsMessage) {
  WgcShare share;
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  StandinStep closing = StandinStep::empty();
  // The item closes during a poll that brings no frame. The frame queued after it must not be
  // sent, which is why exactly one image is expected below.
  closing.close_item = true;
  share.script.steps.push_back(closing);
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  share.run({1920, 30, 0.6f});

  EXPECT_EQ(share.error(), "источник захвата закрылся — демонстрация остановлена");
  EXPECT_TRUE(share.logged("[capture-video] захват остановлен: источник захвата закрылся — демонстрация остановлена"));
  EXPECT_EQ(share.frame_sizes().size(), 1u);
  const auto calls = share.calls();
  // The teardown also runs when an error ends the share, and runs once.
  EXPECT_EQ(count_of(calls, "session Close"), 1u);
  EXPECT_EQ(count_of(calls, "remove_Closed 42"), 1u);
}

// A window of our own, `width` × `height` including its frame.
struct TestWindow {
  HWND hwnd = nullptr;
  // The share asks the system itself about its window, so a real one is needed; STATIC is a class
  // the system registers. The window belongs to the test's thread, which waits in run() without
  // handling messages, so the capture thread must not send it one and wait for the answer.
  TestWindow(int width, int height) {
    hwnd = CreateWindowExW(0, L"STATIC", L"wgc test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, width, height,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~TestWindow() {
    if (hwnd != nullptr) DestroyWindow(hwnd);
  }
};

TEST(WgcCapture, AWindowThatIsGoneEndsTheShare) {
  WgcShare share;
  {
    TestWindow window(300, 200);
    ASSERT_NE(window.hwnd, nullptr);
    share.target = {nullptr, {}, window.hwnd};
  }
  // A frame is ready, yet no image may go out, since the window is already gone.
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  share.run({1920, 30, 0.6f});
  EXPECT_EQ(share.error(), "окно-источник закрылось — демонстрация остановлена");
  EXPECT_EQ(share.calls()[1], "CreateForWindow");
  EXPECT_TRUE(share.frame_sizes().empty());
}

TEST(WgcCapture, AMinimizedWindowIsSharedAtItsRestoredSizeAndItsIconFramesAreSkipped) {
  WgcShare share;
  TestWindow window(320, 240);
  ASSERT_NE(window.hwnd, nullptr);
  ShowWindow(window.hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window.hwnd));
  WINDOWPLACEMENT placement{};
  // GetWindowPlacement fails unless length is set beforehand.
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(window.hwnd, &placement));
  // The normal position is the rectangle the window returns to when restored. It is in workspace
  // coordinates, but only its width and height are used, so their origin does not matter.
  const FrameSize restored{static_cast<std::uint32_t>(placement.rcNormalPosition.right - placement.rcNormalPosition.left),
                           static_cast<std::uint32_t>(placement.rcNormalPosition.bottom - placement.rcNormalPosition.top)};
  share.target = {nullptr, {}, window.hwnd};
  share.script.item_size = {160, 24};  // what the system reports for a minimized window
  // Three identical frames, with both buffer and content at the icon's size, so that the log can
  // show one line for the whole run of skips.
  for (int i = 0; i < 3; ++i) share.script.steps.push_back({StandinFrame{{160, 24}, FrameSize{160, 24}}, 100'000});
  share.run({1920, 10, 0.6f});

  // The pool is created third, after the device and the item, and already at the restored size
  // rather than the reported 160×24.
  EXPECT_EQ(share.calls()[2], fmt::format("CreateFreeThreaded {}x{} buffers=2 format=87", restored.width,
                                          restored.height));
  EXPECT_EQ(share.count(std::string(minimized_window_line())), 1u);
  EXPECT_EQ(share.count("[capture-video] кадр не того размера пропущен: буфер кадра 160×24, содержимое 160×24"), 1u)
      << "a run of identical skips is logged once";
  // The shorter prefix matches a skip of any size, so together with the count above it shows that
  // no other skip was logged.
  EXPECT_EQ(share.count("[capture-video] кадр не того размера пропущен"), 1u);
  const auto all = share.lines();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l.ends_with("— размер содержимого — прямоугольник значка, а не окно: пул оставлен прежним (он взят из "
                       "нормального положения окна)");
  }));
  EXPECT_TRUE(share.frame_sizes().empty());
  // Recreating the pool at the icon's size would leave it wrong for the window once it is
  // restored.
  for (const auto& call : share.calls()) EXPECT_FALSE(call.starts_with("Recreate")) << call;
}

// The defaults describe a setup in which every step succeeds. The cases below are filled in by
// position, so a new field has to go at the end or be added to each case.
struct SetupCase {
  const char* what;
  HRESULT hardware = S_OK;
  bool winrt_missing = false;
  bool options = true;
  HRESULT add_closed = S_OK;
  bool item_size_fails = false;
  // What the share then does.
  std::vector<std::string> lines_with;  // lines that must be logged (prefixes)
  // Set together with error_suffix, which the test reads whenever the prefix is set. Without them
  // the share has to end with no error at all.
  std::optional<std::string> error_prefix;
  std::optional<std::string> error_suffix;
  std::vector<std::string> calls_with;
  std::vector<std::string> calls_without;
};

TEST(WgcCapture, SetupFallsBackOrFailsAsEachStepSays) {
  // Some steps are optional and some are not. Without a hardware device WARP is tried, without the
  // session's later interfaces or the Closed event the capture still starts, but without a WinRT
  // device on either driver type the share fails. The interval 333330 is in 100-ns units: 33333
  // µs, one frame at 30 per second.
  const std::vector<SetupCase> cases{
      {"hardware device refused: WARP", E_FAIL, false, true, S_OK, false,
       {"[capture-video] устройство D3D11 создано (D3D_DRIVER_TYPE(5))"}, std::nullopt, std::nullopt,
       {"D3D11CreateDevice 1", "D3D11CreateDevice 5"}, {}},
      {"no CreateDirect3D11DeviceFromDXGIDevice (Wine's d3d11.dll)", S_OK, true, true, S_OK, false, {},
       "не удалось создать устройство D3D11: CreateDirect3D11DeviceFromDXGIDevice: ", "(0x8007007F)",
       {"D3D11CreateDevice 1", "D3D11CreateDevice 5"}, {"CreateForMonitor"}},
      {"a session without the later interfaces", S_OK, false, false, S_OK, false, {}, std::nullopt, std::nullopt,
       {"StartCapture"}, {"IsCursorCaptureEnabled 1", "IsBorderRequired 0", "MinUpdateInterval 333330"}},
      {"Closed cannot be subscribed", S_OK, false, true, E_ACCESSDENIED, false,
       {"[capture-video] не удалось подписаться на закрытие источника: "}, std::nullopt, std::nullopt,
       {"StartCapture"}, {"add_Closed", "remove_Closed 42"}},
      {"a screen whose item has no size: the monitor's", S_OK, false, true, S_OK, true,
       {"[capture-video] захват начат: 1280×720 (источник 1280×720)"}, std::nullopt, std::nullopt,
       {"CreateFreeThreaded 1280x720 buffers=2 format=87"}, {}},
  };
  for (const SetupCase& c : cases) {
    // A new share for each case, so the logs and calls of one case are not counted in the next.
    WgcShare share;
    share.script.hardware_device_result = c.hardware;
    share.script.winrt_device_missing = c.winrt_missing;
    share.script.session_options = c.options;
    share.script.add_closed_result = c.add_closed;
    share.script.item_size_fails = c.item_size_fails;
    share.script.steps.push_back(StandinStep::arrive({640, 360}));
    share.run({1920, 30, 0.6f});
    for (const auto& line : c.lines_with) EXPECT_EQ(share.count(line), 1u) << c.what << ": " << line;
    const auto error = share.error();
    if (c.error_prefix) {
      ASSERT_TRUE(error.has_value()) << c.what;
      // The text between the prefix and the code comes from the platform and may differ between
      // systems, so only the two ends are compared.
      EXPECT_TRUE(error->starts_with(*c.error_prefix)) << c.what << ": " << *error;
      EXPECT_TRUE(error->ends_with(*c.error_suffix)) << c.what << ": " << *error;
      // The channel and the log have to carry the same text.
      EXPECT_EQ(share.count("[capture-video] захват остановлен: " + *error), 1u) << c.what;
    } else {
      EXPECT_FALSE(error.has_value()) << c.what << ": " << error.value_or("");
    }
    const auto calls = share.calls();
    for (const auto& call : c.calls_with) EXPECT_EQ(count_of(calls, call), 1u) << c.what << ": " << call;
    for (const auto& call : c.calls_without) EXPECT_EQ(count_of(calls, call), 0u) << c.what << ": " << call;
  }
}

struct StepFailure {
  const char* what;
  // Breaks one step of the script; runs before the share does.
  std::function<void(WgcScript&)> arrange;
  // True shares the test's window instead of the default screen, to reach the step that creates an
  // item for a window.
  bool window = false;
  std::string error;  // the channel's message: the prefix, then the platform text ending in the code
  std::string code;
};

TEST(WgcCapture, AFailingSetupStepEndsTheShareWithItsText) {
  TestWindow window(300, 200);
  ASSERT_NE(window.hwnd, nullptr);
  const std::vector<StepFailure> cases{
      {"no item class", [](WgcScript& s) { s.item_class_missing = true; }, false, "интерфейс захвата недоступен: ",
       "(0x80040154)"},
      {"monitor refused", [](WgcScript& s) { s.create_item_result = E_INVALIDARG; }, false,
       "не удалось захватить экран: ", "(0x80070057)"},
      {"window refused", [](WgcScript& s) { s.create_item_result = E_ACCESSDENIED; }, true,
       "не удалось захватить окно: ", "(0x80070005)"},
      {"no pool class", [](WgcScript& s) { s.pool_class_missing = true; }, false,
       "не удалось создать кадровый пул захвата: ", "(0x80040154)"},
      {"session refused", [](WgcScript& s) { s.create_session_result = E_OUTOFMEMORY; }, false,
       "не удалось создать сессию захвата: ", "(0x8007000E)"},
      {"start refused", [](WgcScript& s) { s.start_result = E_ACCESSDENIED; }, false, "не удалось начать захват: ",
       "(0x80070005)"},
      {"no Direct3D device behind the WinRT one", [](WgcScript& s) { s.winrt_device_not_direct3d = true; }, false,
       "не удалось создать устройство D3D11: WinRT-обёртка устройства недоступна: ", "(0x80004002)"},
  };
  for (const StepFailure& c : cases) {
    WgcShare share;
    if (c.window) share.target = {nullptr, {}, window.hwnd};
    c.arrange(share.script);
    // A frame is waiting in every case, so the absence of images below comes from the failed step
    // and not from an empty script.
    share.script.steps.push_back(StandinStep::arrive({640, 360}));
    share.run({1920, 30, 0.6f});
    const auto error = share.error();
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_TRUE(error->starts_with(c.error) && error->ends_with(c.code)) << c.what << ": " << *error;
    EXPECT_EQ(share.count("[capture-video] захват остановлен: " + *error), 1u) << c.what;
    EXPECT_TRUE(share.frame_sizes().empty()) << c.what;
    // Only the "video-format" message comes before a setup failure, and
    // none comes when the failure is before the start.
    EXPECT_EQ(share.channel.messages().size(), 1u) << c.what;
  }
}

TEST(WgcCapture, AFrameThatCannotBeReadEndsTheShareWithItsText) {
  struct FrameCase {
    const char* what;
    HRESULT surface;
    bool dxgi;
    std::string error;
  };
  const std::vector<FrameCase> cases{
      {"no surface", E_FAIL, true, "кадр не отдал поверхность: "},
      {"a surface without DXGI", S_OK, false, "поверхность кадра не поддерживает DXGI: "},
  };
  for (const FrameCase& c : cases) {
    WgcShare share;
    // Buffer and content have the size the source started with, so the frame passes the size rules
    // and the share gets as far as its surface.
    StandinFrame frame{{640, 360}, FrameSize{640, 360}};
    frame.surface_result = c.surface;
    frame.surface_dxgi = c.dxgi;
    share.script.steps.push_back({frame});
    share.run({1920, 30, 0.6f});
    const auto error = share.error();
    ASSERT_TRUE(error.has_value()) << c.what;
    EXPECT_TRUE(error->starts_with(c.error)) << c.what << ": " << *error;
    EXPECT_EQ(share.script.frames_open, 0) << c.what << ": the frame is closed on the way out";
  }
}

TEST(WgcCapture, AnEmptyHardwareDeviceFallsBackToWarp) {
  WgcShare share;
  // The setup cases refuse the hardware device through its HRESULT; here the device is empty
  // instead, and the share has to go on to WARP just the same.
  share.script.hardware_device_empty = true;
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  share.run({1920, 30, 0.6f});
  EXPECT_EQ(share.count("[capture-video] устройство D3D11 создано (D3D_DRIVER_TYPE(5))"), 1u);
  EXPECT_EQ(share.frame_sizes().size(), 1u);
}

TEST(WgcCapture, APoolThatCannotBeRecreatedIsLoggedAndTheShareGoesOn) {
  WgcShare share;
  // Fails both reasons for a Recreate: handing the buffers back after the 200 empty polls, and
  // following the change to 800×600. Each failure is logged once under its own text.
  share.script.recreate_result = E_FAIL;
  share.script.steps.push_back(StandinStep::arrive({640, 360}));
  for (int i = 0; i < 200; ++i) share.script.steps.push_back(StandinStep::empty());
  share.script.steps.push_back({StandinFrame{{640, 360}, FrameSize{800, 600}}, 100'000});
  share.script.steps.push_back(StandinStep::arrive({800, 600}, 100'000));
  share.run({1920, 30, 0.6f});
  EXPECT_EQ(share.count("[capture-video] вернуть буферы пулу не удалось: не удалось вернуть буферы кадровому пулу "
                        "(640×360): "),
            1u);
  EXPECT_EQ(share.count("[capture-video] пересоздать пул под 800×600 не удалось: "), 1u);
  // The frame with the old buffer is skipped. The 800×600 one after it is sent although the
  // Recreate failed, so the size the share expects follows the source and not the success of the
  // call.
  EXPECT_EQ(share.frame_sizes(), (std::vector<FrameSize>{{640, 360}, {800, 600}}));
  EXPECT_FALSE(share.error().has_value());
}

TEST(WgcCapture, AWindowWithoutASizeIsRefused) {
  WgcShare share;
  TestWindow window(300, 200);
  ASSERT_NE(window.hwnd, nullptr);
  share.target = {nullptr, {}, window.hwnd};
  // Sizes from the system are signed while FrameSize is unsigned: −5 converted without a check
  // would become 4294967291. A window target has no monitor size to fall back on, so the share is
  // refused.
  share.script.item_size = {-5, 200};
  share.run({1920, 30, 0.6f});
  EXPECT_EQ(share.error(), "у источника нулевой размер");
}

}  // namespace
}  // namespace hx::test
