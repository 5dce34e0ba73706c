// The capture loop against a scripted frame source and a fake clock.

#include <gtest/gtest.h>

#include <algorithm>

#include "capture_video/capture_loop.h"
#include "capture_video/video_capture.h"
#include "capture_video_fakes.h"
#include "imaging_decode.h"
#include "logs_test_support.h"
#include "test_host.h"

namespace hx {
namespace {

using test::FakeClock;
using test::FakeFrameSource;
using test::Poll;

constexpr CaptureLoopTexts kTexts{"[capture-video] свёрнуто (тест)", "TEST"};

// One complete share per test, with no second thread: the script drives the source, the loop's
// sleeps drive the clock, and the results are read from the channel and the log folder. The order
// of members matters, because the source keeps references to the clock and the stop flag; both
// must be built before it and destroyed after it.
struct Share {
  // The encoder needs COM on Windows, as a share's thread has it.
  testing::CodecThread codec;
  test::LogFolder logs;
  FakeClock clock;
  std::atomic<bool> stop{false};
  test::RecordingChannel channel{7};
  FakeFrameSource source;

  Share(bool window, FrameSize size) : source(window, size, clock, stop) {}

  // Blocks until the loop ends. A test need not stop it: once the script is empty, the fake
  // source's next poll sets the stop flag.
  Status run(ShareSettings settings) { return run_capture_loop(source, settings, channel, stop, clock, kTexts); }

  std::vector<std::string> lines() const { return logs.messages("screen-capture.log"); }
  std::vector<FrameSize> frame_sizes() const {
    std::vector<FrameSize> sizes;
    for (const auto& m : channel.messages()) {
      if (!m.binary) continue;
      auto size = test::jpeg_size(m.bytes);
      EXPECT_TRUE(size.has_value()) << "a frame message is not a JPEG image";
      // A broken image still takes its place in the list, so positions keep matching the order of
      // the frame messages.
      sizes.push_back(size.value_or(FrameSize{}));
    }
    return sizes;
  }
  // Matching by prefix lets a test leave out the tail of a line, such as timings it does not care
  // about.
  std::size_t count(std::string_view prefix) const {
    auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
};

TEST(CaptureVideoLoop, FormatMessageFirstThenFrames) {
  Share share(false, {640, 360});
  for (int i = 0; i < 5; ++i) share.source.script.push_back(Poll::arrive({640, 360}, 100'000));
  ASSERT_TRUE(share.run({320, 10, 0.6f}));

  const auto messages = share.channel.messages();
  // One format message plus five frames. The frames come 100 ms apart, exactly the interval at 10
  // fps, so the pacer drops none.
  ASSERT_EQ(messages.size(), 6u);
  ASSERT_FALSE(messages[0].binary);
  // The quality is the float 0.6f widened to a double, hence the long tail. The height follows
  // from the width limit: 360 × 320 / 640 = 180.
  EXPECT_EQ(messages[0].json.dump(),
            R"({"codec":"jpeg","fps":10,"height":180,"quality":0.6000000238418579,"type":"video-format","width":320})");
  EXPECT_EQ(share.frame_sizes(), std::vector<FrameSize>(5, FrameSize{320, 180}));
  // The buffer size stays the same, so the reader made for the first frame must serve the other
  // four.
  EXPECT_EQ(share.source.readers_made, 1);
  // The picture itself: the source's one colour, reduced and encoded.
  auto decoded = testing::decode_jpeg(messages[1].bytes);
  ASSERT_TRUE(decoded.has_value());
  // Byte offset of the pixel at row 90, column 160 of the 320 × 180 image, with four bytes per
  // pixel: (28800 + 160) × 4 = 115840.
  const std::size_t centre = (std::size_t{90} * 320 + 160) * 4;
  // JPEG is lossy, so each channel may be off by a few steps. The order is blue, green, red.
  EXPECT_NEAR(decoded->bgra[centre], 0x30, 6);
  EXPECT_NEAR(decoded->bgra[centre + 1], 0x60, 6);
  EXPECT_NEAR(decoded->bgra[centre + 2], 0x90, 6);

  const auto lines = share.lines();
  const std::vector<std::string> expected = {
      "[capture-video] захват начат: 320×180 (источник 640×360), JPEG качество 0.60",
      "[capture-video] кадр источника 640×360 → кадр трансляции 320×180 (уменьшение целого кадра)",
      "[capture-video] кадров отправлено: 5 за 0.5 с (10.0 к/с в среднем), пропущено из-за размера: 0",
  };
  // The whole list is compared, so an extra line or a changed order also fails the test.
  EXPECT_EQ(lines, expected);
}

TEST(CaptureVideoLoop, WholeFrameWhenTheSizesMatch) {
  Share share(false, {320, 200});
  share.source.script.push_back(Poll::arrive({320, 200}));
  // The width of 1920 is a limit, not a target: a source 320 wide is not enlarged.
  ASSERT_TRUE(share.run({1920, 30, 0.5f}));
  EXPECT_EQ(share.frame_sizes(), std::vector<FrameSize>{FrameSize(320, 200)});
  EXPECT_EQ(share.count("[capture-video] кадр источника 320×200 → кадр трансляции 320×200 (без уменьшения)"), 1u);
}

TEST(CaptureVideoLoop, PacerDropsEarlyFramesWithoutReadingThem) {
  Share share(false, {64, 64});
  // 50 frames 20 ms apart (one second) at 10 fps.
  for (int i = 0; i < 50; ++i) share.source.script.push_back(Poll::arrive({64, 64}, 20'000));
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  const std::size_t sent = share.frame_sizes().size();
  // The paced-drop sleeps move the fake clock too: at most one frame per
  // 100 ms of the clock, the first at once, and no frame lost to the pacer
  // being late.
  const std::int64_t elapsed = share.clock.now_us() - 5'000'000;
  EXPECT_LE(sent, static_cast<std::size_t>(elapsed / 100'000 + 1));
  // Three quarters of the ideal count leaves room for frames that miss their slot. The division
  // comes first, so one second gives 10 × 3 / 4 = 7.
  EXPECT_GE(sent, static_cast<std::size_t>(elapsed / 100'000 * 3 / 4));
  // A frame the pacer rejects must not reach read_frame, so reads and sent images match exactly.
  EXPECT_EQ(share.source.reads, static_cast<int>(sent));
  // No sleep is longer than 50 ms while waiting for the pacer.
  for (auto s : share.clock.sleeps) EXPECT_LE(s, 50'000);
}

TEST(CaptureVideoLoop, ResizeSkipsOneFrameAndKeepsGoing) {
  Share share(true, {400, 300});
  // Each entry is buffer size, content size and clock step. In the second poll the content has
  // grown to 800 × 600 while the buffer is still 400 × 300; from the third on they agree again.
  share.source.script = {
      {FrameSize{400, 300}, FrameSize{400, 300}, 100'000},
      {FrameSize{400, 300}, FrameSize{800, 600}, 100'000},
      {FrameSize{800, 600}, FrameSize{800, 600}, 100'000},
      {FrameSize{800, 600}, FrameSize{800, 600}, 100'000},
  };
  ASSERT_TRUE(share.run({640, 10, 0.6f}));
  // Four polls give three images, the mismatched one being skipped. The later ones are limited to
  // 640 wide, so 600 × 640 / 800 = 480.
  EXPECT_EQ(share.frame_sizes(), (std::vector<FrameSize>{{400, 300}, {640, 480}, {640, 480}}));
  // One format message only: each image's own size is authoritative.
  const auto messages = share.channel.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const auto& m) { return !m.binary; }), 1);
  EXPECT_EQ(share.source.recreated, std::vector<FrameSize>{FrameSize(800, 600)});
  // The reader built for 400 × 300 is dropped once, at the resize, and not again for the frames
  // that follow.
  EXPECT_EQ(share.source.readers_discarded, 1);
  EXPECT_EQ(share.count("[capture-video] размер источника изменился: 800×600, кадр трансляции 640×480"), 1u);
  EXPECT_EQ(share.count("[capture-video] кадр не того размера пропущен: буфер кадра 400×300, содержимое 800×600, "
                        "размер источника 800×600 — пул пересоздан, зрителю пойдёт следующий кадр"),
            1u);
  EXPECT_EQ(share.count("[capture-video] кадров отправлено: 3 за"), 1u);
  EXPECT_EQ(share.count("[capture-video] переиспользуемый"), 0u);
  EXPECT_TRUE(share.lines().back().ends_with("пропущено из-за размера: 1"));
}

TEST(CaptureVideoLoop, RepeatedSkipsOfOneKindAreLoggedOnce) {
  Share share(false, {400, 300});
  // The buffer keeps the wrong size: every frame is skipped, one line.
  for (int i = 0; i < 4; ++i) share.source.script.push_back(Poll::arrive({200, 100}, 100'000));
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  EXPECT_TRUE(share.frame_sizes().empty());
  EXPECT_EQ(share.count("[capture-video] кадр не того размера пропущен: буфер кадра 200×100, содержимое неизвестно, "
                        "размер источника 400×300 — пул пересоздан"),
            1u);
  // Only the log line is held back on repeats; the pool is still recreated for each of the four
  // skipped frames.
  EXPECT_EQ(share.source.recreated.size(), 4u);
  EXPECT_TRUE(share.lines().back().ends_with("пропущено из-за размера: 4"));
}

TEST(CaptureVideoLoop, DestroyedWindowEndsWithItsMessage) {
  Share share(true, {300, 200});
  // The last value of the second poll is window_gone. The source must be a window, since a screen
  // source has no such check to fail.
  share.source.script = {{FrameSize{300, 200}, FrameSize{300, 200}, 100'000}, Poll{std::nullopt, std::nullopt, 0, true}};
  auto result = share.run({1920, 10, 0.6f});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "окно-источник закрылось — демонстрация остановлена");

  // The loop only returns the failure; this separate call tells the viewer and writes the closing
  // log line. The channel then holds the format, one frame and the error.
  report_share_end(result, share.channel);
  const auto messages = share.channel.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.back().json.dump(),
            R"({"message":"окно-источник закрылось — демонстрация остановлена","type":"error"})");
  EXPECT_EQ(share.lines().back(), "[capture-video] захват остановлен: окно-источник закрылось — демонстрация остановлена");
}

TEST(CaptureVideoLoop, StopFlagEndsTheLoop) {
  Share share(false, {64, 64});
  share.source.script = {Poll::arrive({64, 64}, 100'000), Poll::arrive({64, 64}, 100'000)};
  // The flag goes up while the second poll is being delivered, so the loop already has that frame
  // when it could next notice the stop.
  share.source.script[1].set_stop = true;
  for (int i = 0; i < 5; ++i) share.source.script.push_back(Poll::arrive({64, 64}, 100'000));
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  EXPECT_EQ(share.frame_sizes().size(), 2u);  // the frame in hand goes out, then nothing
  // Seven polls were scripted and two were used; the five left show that the source was not polled
  // after the stop.
  EXPECT_EQ(share.source.script.size(), 5u);

  report_share_end({}, share.channel);
  EXPECT_EQ(share.lines().back(), "[capture-video] захват завершён штатно");
  EXPECT_EQ(share.channel.messages().size(), 3u);  // no message for a stop
}

TEST(CaptureVideoLoop, StopBeforeTheLoopSendsOnlyTheFormat) {
  Share share(false, {64, 64});
  share.stop = true;
  share.source.script.push_back(Poll::arrive({64, 64}));
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  EXPECT_EQ(share.channel.messages().size(), 1u);
  EXPECT_EQ(share.count("[capture-video] кадров отправлено: 0 за 0.0 с (0.0 к/с в среднем)"), 1u);
}

TEST(CaptureVideoLoop, StillSourceLogsOnceAndHandsBuffersBackOnce) {
  Share share(false, {64, 64});
  share.source.script.push_back(Poll::arrive({64, 64}));
  for (int i = 0; i < 450; ++i) share.source.script.push_back(Poll::empty());
  share.source.script.push_back(Poll::arrive({64, 64}, 1'000'000));
  for (int i = 0; i < 250; ++i) share.source.script.push_back(Poll::empty());
  // At 5 fps the interval is 200 ms, and the second frame comes after a one-second step, so the
  // pacer lets both frames through.
  ASSERT_TRUE(share.run({1920, 5, 0.6f}));
  EXPECT_EQ(share.frame_sizes().size(), 2u);
  EXPECT_EQ(share.count("[capture-video] источник давно не отдаёт кадры (статичная картинка — это норма; захват "
                        "продолжается)"),
            2u);
  EXPECT_EQ(share.count("[capture-video] кадров нет 400 мс — возвращаем буферы кадровому пулу"), 2u);
  // Once per still stretch. The first lasts 450 × 2 ms = 900 ms, more than twice the 400 ms limit,
  // yet gives one hand-back; the new frame rearms it for the second stretch of 500 ms.
  EXPECT_EQ(share.source.hand_backs, 2);
  // 450 + 250 scripted empty polls, plus the one past the end of the script, which sets the stop
  // flag but still sleeps.
  EXPECT_EQ(std::count(share.clock.sleeps.begin(), share.clock.sleeps.end(), 2'000), 701);
}

TEST(CaptureVideoLoop, MinimisedLineOncePerMinimise) {
  Share share(true, {64, 64});
  auto poll = [](bool minimized) { return Poll{std::nullopt, std::nullopt, 0, false, minimized}; };
  // Two changes from normal to minimised, each held for two polls, so a line per poll would give
  // four instead of two.
  share.source.script = {poll(false), poll(true), poll(true), poll(false), poll(true), poll(true)};
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  EXPECT_EQ(share.count("[capture-video] свёрнуто (тест)"), 2u);
}

TEST(CaptureVideoLoop, FlowLineAfterFourWholeSeconds) {
  Share share(false, {64, 64});
  for (int i = 0; i < 12; ++i) share.source.script.push_back(Poll::arrive({64, 64}, 500'000));
  ASSERT_TRUE(share.run({1920, 10, 0.6f}));
  // Frames at 0.5 s … 6 s after the start; the first line after 5 s.
  EXPECT_EQ(share.count("[capture-video] кадры идут: 10 за 5.0 с (2.0 к/с), кадров получено 10, разрывов >250 мс: 10, "
                        "максимальный разрыв 500 мс"),
            1u);
}

TEST(CaptureVideoLoop, FailuresEndTheShare) {
  {
    Share share(false, {0, 64});
    auto r = share.run({1920, 10, 0.6f});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "у источника нулевой размер");
    // The size is checked before the format message goes out, so the viewer hears nothing from the
    // loop.
    EXPECT_TRUE(share.channel.messages().empty());
  }
  {
    Share share(false, {64, 64});
    // Dropped before the run, so sending the format message is what fails, and its reason is
    // appended to the error.
    share.channel.drop();
    auto r = share.run({1920, 10, 0.6f});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "канал закрыт до начала захвата: channel closed");
  }
  {
    Share share(false, {64, 64});
    // A failed read ends the share with the source's own text, unlike a frame of the wrong size,
    // which is only skipped.
    share.source.read_error = "кадр нулевого размера";
    share.source.script.push_back(Poll::arrive({64, 64}));
    auto r = share.run({1920, 10, 0.6f});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "кадр нулевого размера");
  }
  {
    Share share(false, {64, 64});
    share.source.start_error = "не удалось захватить экран: тест";
    auto r = share.run({1920, 10, 0.6f});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "не удалось захватить экран: тест");
  }
}

}  // namespace
}  // namespace hx
