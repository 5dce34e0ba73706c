// Share settings, frame sizes, identifiers, the pacer and the channel's JSON.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture_sources/source_id.h"
#include "capture_video/frame_pacer.h"
#include "capture_video/share_settings.h"

namespace hx {
namespace {

TEST(CaptureVideoSettings, Normalisation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::uint32_t width;
    std::uint32_t fps;
    double quality;
    ShareSettings expected;
  };
  // Zero width, fps or quality means the default: 1920, 30 and 0.6. Other widths are clamped to
  // 160–3840, fps to at most 60 and quality to 0.1–1.0. Negative, infinite or NaN quality also
  // falls back to 0.6, while 1e300 is finite and is clamped to 1.0, and the tiny 5e-324 is
  // positive and becomes 0.1.
  const Case cases[] = {
      {0, 0, 0.0, {1920, 30, 0.6f}},       {100, 120, 0.05, {160, 60, 0.1f}},
      {5000, 60, 3.0, {3840, 60, 1.0f}},   {160, 1, 0.1, {160, 1, 0.1f}},
      {3840, 61, 1.0, {3840, 60, 1.0f}},   {1280, 15, -0.5, {1280, 15, 0.6f}},
      {1281, 24, nan, {1281, 24, 0.6f}},   {1920, 30, inf, {1920, 30, 0.6f}},
      {1920, 30, -inf, {1920, 30, 0.6f}},  {159, 30, 0.75, {160, 30, 0.75f}},
      {4294967295u, 4294967295u, 1e300, {3840, 60, 1.0f}},
      {1, 30, 5e-324, {160, 30, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.fps << " " << c.quality);
    EXPECT_EQ(normalise_share_settings(c.width, c.fps, c.quality), c.expected);
  }
}

TEST(CaptureVideoSettings, OutputSize) {
  struct Case {
    FrameSize source;
    std::uint32_t max_width;
    std::optional<FrameSize> expected;
  };
  // The width is limited but never enlarged, the height is scaled and rounded, then each side is
  // cut down to an even number of at least 2. So 1001 × 601 under a limit of 3840 becomes 1000 ×
  // 600.
  const Case cases[] = {
      {{2560, 1440}, 1920, FrameSize{1920, 1080}},
      {{1001, 601}, 3840, FrameSize{1000, 600}},
      {{1920, 1080}, 1920, FrameSize{1920, 1080}},
      {{3840, 2160}, 1280, FrameSize{1280, 720}},
      // 1000 × 333 at 160: 53.28 → 53 → 52.
      {{1000, 333}, 160, FrameSize{160, 52}},
      // 3 × 3 at 160 is too small a side on both axes.
      {{3, 3}, 160, FrameSize{2, 2}},
      {{1, 1}, 160, FrameSize{2, 2}},
      {{5, 7}, 160, FrameSize{4, 6}},
      // A very flat source keeps a height of at least 1, which becomes 2.
      {{4000, 1}, 160, FrameSize{160, 2}},
      // Half away from zero: 200 × 101 at 160 → 80.8 → 81 → 80; 200 × 105 at
      // 160 → 84 exactly; 320 × 3 at 160 → 1.5 → 2.
      {{200, 101}, 160, FrameSize{160, 80}},
      {{320, 3}, 160, FrameSize{160, 2}},
      {{0, 100}, 1920, std::nullopt},
      {{100, 0}, 1920, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.width << "x" << c.source.height << " <= " << c.max_width);
    auto got = share_output_size(c.source, c.max_width);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.expected);
    } else {
      // A source with a zero side is an error, not a frame of the minimum size.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "не удалось посчитать размер кадра");
    }
  }
}

TEST(CaptureVideoSettings, SourceIdentifiers) {
  struct Case {
    const char* text;
    std::optional<SourceId> expected;
  };
  // Outer blanks and a leading plus are accepted. A screen must fit an unsigned 32-bit number and
  // a window a signed 64-bit one, so the value just past each maximum is refused rather than
  // wrapped. Window 0 is refused although screen 0 is valid, and trailing characters spoil the
  // whole identifier.
  const Case cases[] = {
      {"screen:+1", SourceId{ScreenSource{1}}},
      {"  screen:+1\t", SourceId{ScreenSource{1}}},
      {"screen:0", SourceId{ScreenSource{0}}},
      {"screen:4294967295", SourceId{ScreenSource{4294967295u}}},
      {"window:-123", SourceId{WindowSource{-123}}},
      {" window:-123 ", SourceId{WindowSource{-123}}},
      {"window:+77", SourceId{WindowSource{77}}},
      {"window:9223372036854775807", SourceId{WindowSource{9223372036854775807}}},
      {"window:0", std::nullopt},
      {"screen:-1", std::nullopt},
      {"screen:", std::nullopt},
      {"screen:+", std::nullopt},
      {"window:-", std::nullopt},
      {"screen:4294967296", std::nullopt},
      {"window:9223372036854775808", std::nullopt},
      {"tab:1", std::nullopt},
      {"", std::nullopt},
      {"screen:1x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_source_id(c.text), c.expected);
  }
}

TEST(CaptureVideoSettings, PacerSendsTheFirstFrameAtOnce) {
  FramePacer pacer(frame_interval_us(30), 1'000'000);
  // 1'000'000 / 30 with the fraction dropped.
  EXPECT_EQ(pacer.interval(), 33'333);
  EXPECT_EQ(pacer.time_left(1'000'000), 0);
  EXPECT_TRUE(pacer.take(1'000'000));
  EXPECT_EQ(pacer.next_due(), 1'033'333);
}

TEST(CaptureVideoSettings, PacerTimeline) {
  // (now, taken, next due afterwards) at 10 fps from t = 0.
  struct Step {
    std::int64_t now;
    bool taken;
    std::int64_t next_due;
  };
  // The rows run in order against one pacer, so each depends on those before it. At 120'000 the
  // frame is 20'000 late and the next due time is the old one plus the interval, 200'000. At
  // 450'000 it is 150'000 late, more than an interval, so the next is counted from now: 550'000.
  const Step steps[] = {
      {0, true, 100'000},
      {50'000, false, 100'000},        // early: dropped
      {99'999, false, 100'000},
      {120'000, true, 200'000},        // a little late: the grid holds
      {200'000, true, 300'000},
      {450'000, true, 550'000},        // more than one interval late: from now
      {560'000, true, 650'000},
      {2'000'000, true, 2'100'000},    // a long stall does not make a burst
      {2'010'000, false, 2'100'000},
  };
  FramePacer pacer(frame_interval_us(10), 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(pacer.take(s.now), s.taken);
    // Checked after refusals too: a dropped frame must leave the due time where it was.
    EXPECT_EQ(pacer.next_due(), s.next_due);
  }
  // The last due time is 2'100'000, so 90'000 remain.
  EXPECT_EQ(pacer.time_left(2'010'000), 90'000);
}

TEST(CaptureVideoSettings, FrameIntervals) {
  // Truncated, not rounded: 16'666.67 becomes 16'666.
  EXPECT_EQ(frame_interval_us(60), 16'666);
  EXPECT_EQ(frame_interval_us(1), 1'000'000);
  EXPECT_EQ(frame_interval_us(7), 142'857);
}

TEST(CaptureVideoSettings, FormatMessage) {
  // The message carries the actual output size from the second argument, not the 1920 width limit
  // in the settings.
  const Json m = video_format_message({1920, 30, 0.6f}, {1280, 720});
  EXPECT_EQ(m.dump(),
            R"({"codec":"jpeg","fps":30,"height":720,"quality":0.6000000238418579,"type":"video-format","width":1280})");
  // 1.0 and 0.5 are exact in binary, so they print short; 0.1f below is not and shows its widened
  // digits.
  EXPECT_EQ(video_format_message({160, 60, 1.0f}, {2, 2}).dump(),
            R"({"codec":"jpeg","fps":60,"height":2,"quality":1.0,"type":"video-format","width":2})");
  EXPECT_EQ(video_format_message({160, 5, 0.5f}, {320, 200}).dump(),
            R"({"codec":"jpeg","fps":5,"height":200,"quality":0.5,"type":"video-format","width":320})");
  EXPECT_EQ(video_format_message({160, 5, 0.1f}, {320, 200})["quality"].dump(), "0.10000000149011612");
}

TEST(CaptureVideoSettings, ErrorMessage) {
  EXPECT_EQ(share_error_message("окно-источник закрылось — демонстрация остановлена").dump(),
            "{\"message\":\"окно-источник закрылось — демонстрация остановлена\",\"type\":\"error\"}");
}

}  // namespace
}  // namespace hx
