#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "process_audio/diagnose_capture.h"
#include "process_audio/diagnose_window.h"

namespace hx {
namespace {

using Clock = std::chrono::steady_clock;

DiagnosePlan plan_of(DiagnoseMode mode, double seconds) {
  DiagnosePlan plan;
  plan.mode = mode;
  plan.target_pid = 4242;
  plan.seconds = seconds;
  return plan;
}

// A capture that delivers one stereo frame every few milliseconds until the
// control says stop, as the real ones do.
Status deliver_until_stopped(AudioSink& sink, AudioCaptureControl& control) {
  // Eight bytes make one frame of two channels at four bytes each.
  const std::vector<std::uint8_t> frame(8, 0);
  while (control.running()) {
    // A frame the sink refuses ends the loop with the sink's error, ahead of any stop signal.
    if (auto sent = sink.send_audio(frame); !sent) return sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// Each capture here marks the test as failed if it is called, and its label tells which one was
// reached by mistake. ADD_FAILURE does not leave the function, so a success value still has to be
// returned.
DiagnoseCaptures refusing_captures() {
  return {[](std::uint32_t, AudioSink&, AudioCaptureControl&) -> std::expected<Status, std::string> {
            ADD_FAILURE() << "include";
            return Status{};
          },
          [](AudioSink&, AudioCaptureControl&) -> Status {
            ADD_FAILURE() << "mix";
            return {};
          },
          [](std::uint32_t, AudioSink&, AudioCaptureControl&) -> Status {
            ADD_FAILURE() << "exclude";
            return {};
          }};
}

TEST(RecordDiagnosisTest, AFailedActivationEndsAtOnceAndStopsTheTimer) {
  DiagnoseCaptures captures = refusing_captures();
  std::uint32_t asked = 0;
  captures.include = [&](std::uint32_t pid, AudioSink&, AudioCaptureControl&) -> std::expected<Status, std::string> {
    asked = pid;
    // This fills the outer expected, meaning the capture never started, unlike an error placed in
    // the inner Status.
    return std::unexpected(std::string("нет сервера"));
  };
  SampleCollector collector;
  const auto began = Clock::now();
  auto recorded = record_diagnosis(plan_of(DiagnoseMode::kInclude, 60), collector, captures);
  // The window asked for is 60 seconds, so finishing within 30 proves it was not waited out, with
  // room for a slow machine.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(asked, 4242u);
  EXPECT_EQ(recorded, std::unexpected(std::string("нет сервера")));
}

TEST(RecordDiagnosisTest, EachModeRunsItsCaptureUntilTheWindowCloses) {
  struct Case {
    DiagnoseMode mode;
    Status outcome;
  };
  const std::vector<Case> cases = {
      {DiagnoseMode::kInclude, Status{}},
      {DiagnoseMode::kMixSessions, Status{}},
      {DiagnoseMode::kExclude, std::unexpected(std::string("обрыв"))},
  };
  for (const Case& c : cases) {
    DiagnoseCaptures captures = refusing_captures();
    std::uint32_t asked = 0;
    auto run = [&](AudioSink& sink, AudioCaptureControl& control) -> Status {
      // A delivery error would replace the case's outcome, so the comparison below also shows that
      // the sink took the frames.
      if (auto delivered = deliver_until_stopped(sink, control); !delivered) return delivered;
      return c.outcome;
    };
    if (c.mode == DiagnoseMode::kInclude) {
      captures.include = [&](std::uint32_t pid, AudioSink& sink, AudioCaptureControl& control)
          -> std::expected<Status, std::string> {
        asked = pid;
        return run(sink, control);
      };
    } else if (c.mode == DiagnoseMode::kMixSessions) {
      captures.mix = run;
      // The mix capture receives no pid, so the expected value is set by hand to let the shared
      // check below hold.
      asked = 4242;
    } else {
      captures.exclude = [&](std::uint32_t pid, AudioSink& sink, AudioCaptureControl& control) {
        asked = pid;
        return run(sink, control);
      };
    }
    SampleCollector collector;
    const auto began = Clock::now();
    auto recorded = record_diagnosis(plan_of(c.mode, 0.5), collector, captures);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(500));
    ASSERT_TRUE(recorded);
    // For kExclude the outer result succeeds while the inner Status carries the error.
    EXPECT_EQ(*recorded, c.outcome);
    EXPECT_EQ(asked, 4242u);
    EXPECT_FALSE(collector.samples().empty());
  }
}

TEST(RecordDiagnosisTest, ACaptureThatEndsEarlyStillKeepsTheWindow) {
  DiagnoseCaptures captures = refusing_captures();
  // It returns at once without sending, so the half second measured below can only come from
  // record_diagnosis itself.
  captures.mix = [](AudioSink&, AudioCaptureControl&) -> Status { return std::unexpected(std::string("сразу")); };
  SampleCollector collector;
  const auto began = Clock::now();
  auto recorded = record_diagnosis(plan_of(DiagnoseMode::kMixSessions, 0.5), collector, captures);
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(500));
  ASSERT_TRUE(recorded);
  EXPECT_EQ(*recorded, std::unexpected(std::string("сразу")));
  EXPECT_TRUE(collector.samples().empty());
}

// A capture whose server gives its first sound only after `silent_for`
// (a sink that had rendered ahead before the streams joined), then 10 ms of
// sound every 10 ms, as a sound card's clock does.
Status deliver_late(AudioSink& sink, AudioCaptureControl& control, std::chrono::milliseconds silent_for) {
  const auto began = Clock::now();
  while (control.running() && Clock::now() - began < silent_for) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<std::uint8_t> block(480 * 8, 0);
  auto due = Clock::now();
  while (control.running()) {
    if (auto sent = sink.send_audio(block); !sent) return sent;
    due += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(due);
  }
  return {};
}

TEST(RecordDiagnosisTest, TheWindowOpensAtTheFirstSoundAndHoldsExactlyItsLength) {
  struct Case {
    std::chrono::milliseconds silent_for;
    double seconds;
  };
  for (const Case& c : {Case{std::chrono::milliseconds(0), 0.5}, Case{std::chrono::milliseconds(1200), 0.5},
                        Case{std::chrono::milliseconds(600), 1.0}}) {
    DiagnoseCaptures captures = refusing_captures();
    captures.mix = [&](AudioSink& sink, AudioCaptureControl& control) { return deliver_late(sink, control, c.silent_for); };
    SampleCollector collector;
    const auto began = Clock::now();
    auto recorded = record_diagnosis(plan_of(DiagnoseMode::kMixSessions, c.seconds), collector, captures);
    const auto took = Clock::now() - began;
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(*recorded);
    // The whole window of sound, not the part after the first sound came.
    EXPECT_EQ(collector.samples().size(), diagnose_window_samples(c.seconds)) << c.silent_for.count();
    EXPECT_GE(took, c.silent_for + diagnose_window(c.seconds));
  }
}

TEST(RecordingWindowTest, WithoutSoundItOpensOnceTheFirstSoundWouldHaveCome) {
  using namespace std::chrono_literals;
  RecordingWindow window(100ms, 10, 300ms, 50ms);
  const auto began = Clock::now();
  window.wait_until_over({});
  EXPECT_GE(Clock::now() - began, 400ms);
  ASSERT_TRUE(window.opened_at());
  EXPECT_GE(*window.opened_at() - began, 300ms);
}

TEST(RecordingWindowTest, AClosedWindowWaitsBrieflyForTheLastOfItsSound) {
  using namespace std::chrono_literals;
  // Sound came, but not all of it by the close: the grace is waited out.
  RecordingWindow short_of_sound(100ms, 10, 5s, 300ms);
  short_of_sound.collected(4);
  auto began = Clock::now();
  short_of_sound.wait_until_over({});
  EXPECT_GE(Clock::now() - began, 400ms);
  // A full window ends at its close.
  RecordingWindow full(100ms, 10, 5s, 5s);
  full.collected(10);
  began = Clock::now();
  full.wait_until_over({});
  EXPECT_LT(Clock::now() - began, 4s);
  // A capture that ended before any sound keeps the window from the request.
  RecordingWindow ended(200ms, 10, 5s, 5s);
  ended.capture_ended();
  began = Clock::now();
  ended.wait_until_over({});
  EXPECT_GE(Clock::now() - began, 150ms);
  EXPECT_LT(Clock::now() - began, 4s);
}

TEST(SampleCollectorTest, AWindowKeepsNoMoreThanItHolds) {
  RecordingWindow window(std::chrono::milliseconds(10), 3);
  SampleCollector collector;
  collector.attach(&window);
  const std::vector<std::uint8_t> two(8, 0);
  ASSERT_TRUE(collector.send_audio(two));
  ASSERT_TRUE(collector.send_audio(two));
  ASSERT_TRUE(collector.send_audio(two));
  EXPECT_EQ(collector.samples().size(), 3u);
}

}  // namespace
}  // namespace hx
