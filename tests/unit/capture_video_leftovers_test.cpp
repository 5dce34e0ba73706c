// Let-go share threads: kept, joined later, and at the process's end either
// joined or parked where they cannot touch what exit tears down. The share
// runs its real body over a frame source that blocks in its poll, as a
// source stuck on a frozen server does.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture_video/active_capture.h"
#include "capture_video/video_capture.h"
#include "capture_video_fakes.h"
#include "imaging_decode.h"
#include "logs_test_support.h"
#include "test_host.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

constexpr CaptureLoopTexts kTexts{"[capture-video] свёрнуто (тест)", "TEST"};

// What a share's thread did to its source, outliving the source itself so
// that a thread touching it too late is seen, not a crash.
struct SourceLog {
  std::mutex mutex;
  std::condition_variable changed;
  bool blocking = true;  // polls wait until released
  int waiting = 0;       // polls waiting now
  int calls_after_release = 0;
  bool destroyed = false;

  void release() {
    std::lock_guard lock(mutex);
    blocking = false;
    changed.notify_all();
  }
  bool wait_until_blocked(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, bound, [&] { return waiting > 0; });
  }
};

class BlockingFrameSource : public FrameSource {
 public:
  explicit BlockingFrameSource(std::shared_ptr<SourceLog> log) : log_(std::move(log)) {}
  ~BlockingFrameSource() override {
    std::lock_guard lock(log_->mutex);
    log_->destroyed = true;
  }

  bool is_window() const override { return false; }
  FrameSize initial_size() override { return {64, 48}; }
  Status start(FrameSize) override { return {}; }
  bool closed() override { return touch(); }
  bool window_gone() override { return touch(); }
  bool minimized() override { return touch(); }
  std::optional<FrameArrival> next_frame() override {
    std::unique_lock lock(log_->mutex);
    if (!log_->blocking) {
      ++log_->calls_after_release;
      return std::nullopt;
    }
    ++log_->waiting;
    log_->changed.notify_all();
    log_->changed.wait(lock, [&] { return !log_->blocking; });
    --log_->waiting;
    return std::nullopt;
  }
  std::expected<FrameView, std::string> read_frame() override { return std::unexpected("не ждали чтения"); }
  bool has_reader() const override { return false; }
  void discard_reader() override { touch(); }
  Status recreate_pool(FrameSize) override { return {}; }
  Status hand_back_buffers() override { return {}; }

 private:
  bool touch() {
    std::lock_guard lock(log_->mutex);
    if (!log_->blocking) ++log_->calls_after_release;
    return false;
  }
  std::shared_ptr<SourceLog> log_;
};

// A share whose source blocks until released; the pieces it uses outlive
// the test's slot.
struct StuckShare {
  std::shared_ptr<SourceLog> source = std::make_shared<SourceLog>();
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>(3);
  std::shared_ptr<std::atomic<const ShareControl*>> control = std::make_shared<std::atomic<const ShareControl*>>();

  ActiveCapture::Body body() {
    return [source = source, channel = channel, control = control](const ShareControl& c) {
      control->store(&c);
      // The encoder needs COM on Windows, as a share's thread has it.
      testing::CodecThread codec;
      test::FakeClock clock;
      run_share([source] { return std::expected<std::unique_ptr<FrameSource>, std::string>(
                               std::make_unique<BlockingFrameSource>(source)); },
                {320, 30, 0.6f}, *channel, c, clock, kTexts);
    };
  }
  std::size_t messages() const { return channel->messages().size(); }
};

// Waits for `done` up to a generous bound; the tests' conditions are all
// things that must happen, so a loaded machine only makes them slower.
template <typename F>
bool eventually(F done, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(CaptureVideoLeftovers, ALetGoThreadIsJoinedByALaterStopOrStart) {
  for (const bool by_start : {false, true}) {
    SCOPED_TRACE(by_start ? "a later start" : "a later stop");
    test::LogFolder logs;
    ActiveCapture slot(60ms, 5ms);
    StuckShare stuck;
    ASSERT_TRUE(slot.launch("hx-capture-video", stuck.body()));
    ASSERT_TRUE(stuck.source->wait_until_blocked(10s));
    EXPECT_TRUE(slot.stop());
    EXPECT_EQ(slot.leftover_count(), 1u);

    stuck.source->release();
    // The released thread notices its flag and ends on its own; the next
    // start or stop joins it.
    ASSERT_TRUE(eventually([&] { return stuck.control->load()->finished.load(); }));
    EXPECT_EQ(slot.leftover_count(), 1u);
    if (by_start) {
      EXPECT_TRUE(slot.launch("hx-capture-video", [](const ShareControl&) {}));
    } else {
      EXPECT_FALSE(slot.stop());
    }
    EXPECT_EQ(slot.leftover_count(), 0u);
    EXPECT_TRUE(stuck.source->destroyed);
    (void)slot.stop();
  }
}

TEST(CaptureVideoLeftovers, AnOverlappingStartKeepsTheOldThreadAmongTheLeftovers) {
  ActiveCapture slot(60ms, 5ms);
  StuckShare stuck;
  ASSERT_TRUE(slot.launch("hx-capture-video", stuck.body()));
  ASSERT_TRUE(stuck.source->wait_until_blocked(10s));
  ASSERT_TRUE(slot.launch("hx-capture-video", [](const ShareControl& c) {
    while (!c.stop.load()) std::this_thread::sleep_for(1ms);
  }));
  EXPECT_EQ(slot.leftover_count(), 1u);
  EXPECT_TRUE(stuck.control->load()->stop.load());
  stuck.source->release();
  EXPECT_TRUE(slot.stop());
  EXPECT_TRUE(eventually([&] {
    (void)slot.stop();
    return slot.leftover_count() == 0;
  }));
}

TEST(CaptureVideoLeftovers, TheEndJoinsWhatEndsAndParksTheRestBeforeTheyTouchAnything) {
  test::LogFolder logs;
  StuckShare stuck;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    ActiveCapture slot(60ms, 5ms);
    ASSERT_TRUE(slot.launch("hx-capture-video", stuck.body()));
    ASSERT_TRUE(stuck.source->wait_until_blocked(10s));
    EXPECT_TRUE(slot.stop());
    // A second share that ends when asked.
    ASSERT_TRUE(slot.launch("hx-capture-video", [ended](const ShareControl& c) {
      while (!c.stop.load()) std::this_thread::sleep_for(1ms);
      *ended = true;
    }));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(slot.end(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(*ended);
    EXPECT_EQ(slot.leftover_count(), 0u);
  }
  // The process would now tear down what the thread uses; released, the
  // thread must stop at its next step instead of going on.
  const std::size_t sent = stuck.messages();
  stuck.source->release();
  ASSERT_TRUE(eventually([&] { return stuck.control->load()->parked(); }));
  EXPECT_EQ(stuck.source->calls_after_release, 0);
  EXPECT_FALSE(stuck.source->destroyed);
  EXPECT_EQ(stuck.messages(), sent);
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{
                "[capture-video] захват начат: 64×48 (источник 64×48), JPEG качество 0.60",
                "[capture-video] поток захвата не завершился за 2 с — отпускаем его",
                "[capture-video] при выходе оставлено потоков захвата, не завершившихся за 2 с: 1 — они остановлены "
                "на месте и ничего больше не трогают",
                // Its own loop's last line, written to the log the process keeps until its very end.
                "[capture-video] кадров отправлено: 0 за 0.0 с (0.0 к/с в среднем), пропущено из-за размера: 0",
            }));
}

}  // namespace
}  // namespace hx
