// The audio channel's messages and the one active audio capture: a start
// stops the running one first, a stop is bounded and keeps a late thread as
// a leftover, a thread's error reaches the page as the last message.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/thread_name.h"
#include "logs_test_support.h"
#include "process_audio/audio_capture.h"
#include "process_audio/audio_stream.h"
#include "test_host.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// Whole dumps are compared, so a renamed or added key fails. blockAlign is 8 because a frame holds
// 2 channels of 32 bits, that is 2 × 4 bytes.
TEST(AudioChannel, TheFormatMessageHasSortedKeys) {
  EXPECT_EQ(audio_format_message(kCaptureFormat).dump(),
            R"({"bitsPerSample":32,"blockAlign":8,"channels":2,"float":true,"sampleRate":48000,"type":"format"})");
  EXPECT_EQ(audio_error_message("сбой").dump(), R"({"message":"сбой","type":"error"})");
  EXPECT_EQ(audio_format_description(kCaptureFormat), "48000 Гц, 2 кан., 32-бит, float");
  EXPECT_EQ(audio_format_description({44100, 1, 16, false}), "44100 Гц, 1 кан., 16-бит, pcm");
}

// 1.0F is 0x3F800000 in IEEE 754 and -0.5F is 0xBF000000, both written lowest byte first.
TEST(AudioChannel, SamplesAreLittleEndianFloats) {
  const std::vector<float> samples{1.0F, -0.5F};
  EXPECT_EQ(float_sample_bytes(samples), (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}));
  EXPECT_TRUE(float_sample_bytes({}).empty());
}

TEST(AudioChannel, RefusedSendsNameTheirStep) {
  auto channel = std::make_shared<test::RecordingChannel>(3);
  ChannelAudioSink sink(channel);
  ASSERT_TRUE(sink.send_format(kCaptureFormat));
  const std::uint8_t frame[8] = {};
  ASSERT_TRUE(sink.send_audio(frame));
  // From here on the channel refuses every send. Each step puts its own prefix before the same
  // cause, and the message count stays at the two accepted earlier.
  channel->drop();
  EXPECT_EQ(sink.send_format(kCaptureFormat).error(), "канал IPC недоступен: channel closed");
  EXPECT_EQ(sink.send_audio(frame).error(), "отправка аудио не удалась: channel closed");
  sink.send_error("x");  // refused, ignored
  ASSERT_EQ(channel->messages().size(), 2U);
  EXPECT_TRUE(channel->messages()[1].binary);
}

// A capture that runs until stopped, woken through the control's waker, or
// that fails at once, or that ignores the stop until released.
struct FakeCapture {
  // Guards the counters and flags shared by the capture thread, the waker and the test. The runner
  // reads fail_with without it, so tests set that before start().
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  // Matters only with stuck set, where it replaces the normal stop condition.
  bool release = false;
  int runs = 0;
  int ended = 0;
  std::string thread_name;
  std::optional<std::string> fail_with;
  bool stuck = false;

  // The returned callable keeps a pointer to this object, so the fake must outlive the slot and
  // its threads. Tests therefore declare the fake before the slot.
  AudioCaptureSlot::Runner runner() {
    return [this](const AudioCaptureRequest& request, AudioCaptureControl& control) -> Status {
      {
        std::lock_guard lock(mutex);
        ++runs;
        thread_name = current_thread_name().value_or("");
        woken = false;
      }
      changed.notify_all();
      // Fails before the format is sent, so the error is the only message on the channel.
      if (fail_with) return std::unexpected(*fail_with);
      (void)request.sink->send_format(kCaptureFormat);
      // Called from the stopping side. The flag is set under the lock so the waiting thread cannot
      // miss it between its check and its sleep.
      control.set_waker([this] {
        {
          std::lock_guard lock(mutex);
          woken = true;
        }
        changed.notify_all();
      });
      {
        std::unique_lock lock(mutex);
        // Needs both the wake and the cleared running flag. A stop that only cleared the flag
        // would leave this thread asleep, so the tests prove that the waker is really called.
        changed.wait(lock, [&] { return stuck ? release : (woken && !control.running()); });
      }
      control.set_waker(nullptr);
      std::lock_guard lock(mutex);
      ++ended;
      return {};
    };
  }
  // The limit of 5 seconds turns a hang into a failure. The count rises at the start of a run,
  // before the format is sent, so tests read the channel's messages only after a stop or a new
  // start has joined the thread.
  void wait_runs(int n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return runs >= n; }));
  }
};

// The default pid of 7 reappears in the expected log line "для pid=7".
AudioCaptureRequest request_for(std::shared_ptr<test::RecordingChannel> channel, std::uint32_t pid = 7) {
  return {AudioCaptureMode::kProcess, pid, std::make_shared<ChannelAudioSink>(std::move(channel))};
}

TEST(AudioCaptureSlot, StopWithNothingRunningIsFalseAndSilent) {
  test::LogFolder logs;
  FakeCapture fake;
  AudioCaptureSlot slot(fake.runner());
  EXPECT_FALSE(slot.stop());
  EXPECT_TRUE(logs.messages("screen-capture.log").empty());
}

// The second stop() returns false because the first emptied the slot. A requested stop is no
// error, so the channel holds nothing after the format.
TEST(AudioCaptureSlot, AStopWakesTheThreadAndJoinsIt) {
  test::LogFolder logs;
  FakeCapture fake;
  AudioCaptureSlot slot(fake.runner());
  auto channel = std::make_shared<test::RecordingChannel>(1);
  ASSERT_TRUE(slot.start(request_for(channel)));
  fake.wait_runs(1);
  EXPECT_TRUE(slot.stop());
  EXPECT_EQ(fake.ended, 1);
  EXPECT_EQ(fake.thread_name, "hx-process-audio");
  EXPECT_FALSE(slot.stop());
  ASSERT_EQ(channel->messages().size(), 1U);  // the format, and no error after a stop
  const auto lines = logs.messages("screen-capture.log");
  const std::vector<std::string> expected{
      "[process-audio] start_capture: поток захвата создан для pid=7",
      "[process-audio] start_capture: лог захвата работает (маркер)",
      "[process-audio] stop_capture: останавливаем захват",
      "[process-audio] stop_capture: поток захвата завершён",
  };
  EXPECT_EQ(lines, expected);
}

// The first run must have ended by the time the second start() returns, so the check comes before
// waiting for the second run. Otherwise two captures could overlap.
TEST(AudioCaptureSlot, AStartStopsTheRunningCaptureFirst) {
  FakeCapture fake;
  AudioCaptureSlot slot(fake.runner());
  auto first = std::make_shared<test::RecordingChannel>(1);
  auto second = std::make_shared<test::RecordingChannel>(2);
  ASSERT_TRUE(slot.start(request_for(first)));
  fake.wait_runs(1);
  ASSERT_TRUE(slot.start({AudioCaptureMode::kSystem, 0, std::make_shared<ChannelAudioSink>(second)}));
  EXPECT_EQ(fake.ended, 1);
  fake.wait_runs(2);
  EXPECT_EQ(first->messages().size(), 1U);
  EXPECT_TRUE(slot.stop());
  ASSERT_EQ(second->messages().size(), 1U);
  EXPECT_EQ(second->messages()[0].json["type"], "format");
}

TEST(AudioCaptureSlot, AThreadsErrorIsTheLastMessage) {
  test::LogFolder logs;
  FakeCapture fake;
  fake.fail_with = "сервер недоступен";
  AudioCaptureSlot slot(fake.runner());
  auto channel = std::make_shared<test::RecordingChannel>(1);
  ASSERT_TRUE(slot.start({AudioCaptureMode::kSystem, 0, std::make_shared<ChannelAudioSink>(channel)}));
  // Tells only that the run has begun. The error message is certain to be there after stop() has
  // joined the thread.
  fake.wait_runs(1);
  EXPECT_TRUE(slot.stop());  // the slot stays filled until a stop finds the thread done
  ASSERT_EQ(channel->messages().size(), 1U);
  EXPECT_EQ(channel->messages()[0].json.dump(), R"({"message":"сервер недоступен","type":"error"})");
  const auto lines = logs.messages("screen-capture.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[process-audio] захват система+исключение остановлен: сервер недоступен"),
            lines.end());
}

// With a limit of 50 ms, stop() gives up on the stuck thread but still answers true, as a capture
// was active. The bound of 1 s leaves room for a slow machine while still catching an unbounded
// join.
TEST(AudioCaptureSlot, ALateThreadIsKeptAndJoinedByALaterStop) {
  test::LogFolder logs;
  FakeCapture fake;
  fake.stuck = true;
  AudioCaptureSlot slot(fake.runner(), 50ms);
  ASSERT_TRUE(slot.start(request_for(std::make_shared<test::RecordingChannel>(1))));
  fake.wait_runs(1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(slot.stop());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_EQ(slot.leftover_count(), 1U);
  const auto lines = logs.messages("screen-capture.log");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[process-audio] stop_capture: поток захвата не завершился за 50 мс, оставляем его до выхода"),
            lines.end());
  {
    std::lock_guard lock(fake.mutex);
    fake.release = true;
  }
  fake.changed.notify_all();
  // A leftover is joined only by a later stop(), so the loop keeps calling it, up to 500 times
  // with 2 ms between, at least one second in all.
  for (int i = 0; i < 500 && slot.leftover_count() == 1; ++i) {
    std::this_thread::sleep_for(2ms);
    (void)slot.stop();  // joins the leftover once it has ended
  }
  // False again: the slot is empty, and joining a leftover does not count as stopping a capture.
  EXPECT_FALSE(slot.stop());
  EXPECT_EQ(slot.leftover_count(), 0U);
}

// The refusal is returned to the caller alone. The channel gets no error message, since no capture
// thread was started to send one.
TEST(AudioCaptureSlot, PidZeroIsRefusedBeforeAnythingStops) {
  auto channel = std::make_shared<test::RecordingChannel>(1);
  EXPECT_EQ(start_process_capture(0, channel).error(), "не выбран процесс для захвата звука");
  EXPECT_TRUE(channel->messages().empty());
}

}  // namespace
}  // namespace hx
