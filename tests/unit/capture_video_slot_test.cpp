// The one active share: starting, stopping, letting a stuck thread go.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture_video/active_capture.h"
#include "core/thread_name.h"
#include "logs_test_support.h"

namespace hx {
namespace {

using namespace std::chrono_literals;

// A body that runs until its stop flag is set, and says so.
struct Worker {
  // Atomic because the share's thread writes these while the test's thread polls them.
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  // A plain string: body() writes it before it sets started, so it may be read only after started
  // was seen true.
  std::string name;

  auto body() {
    // Captures this, so the Worker must outlive the thread, even one the slot has let go.
    return [this](const ShareControl& control) {
      name = current_thread_name().value_or("");
      started = true;
      while (!control.stop.load()) std::this_thread::sleep_for(1ms);
      ended = true;
    };
  }
};

void wait_started(const Worker& w) {
  // Bounded at 2000 sleeps of at least 1 ms, so a thread that never starts fails the test instead
  // of hanging it. The ASSERT leaves only this helper; the calling test goes on.
  for (int i = 0; i < 2000 && !w.started; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(w.started);
}

TEST(CaptureVideoSlot, StopWithNoneRunningIsFalseAndSilent) {
  test::LogFolder logs;
  ActiveCapture slot;
  EXPECT_FALSE(slot.stop());
  EXPECT_TRUE(logs.messages("screen-capture.log").empty());
}

TEST(CaptureVideoSlot, StopEndsTheThread) {
  ActiveCapture slot;
  Worker w;
  ASSERT_TRUE(slot.launch("hx-capture-video", w.body()));
  wait_started(w);
  EXPECT_TRUE(slot.stop());
  EXPECT_TRUE(w.ended);
  EXPECT_EQ(w.name, "hx-capture-video");
  EXPECT_FALSE(slot.stop());
}

TEST(CaptureVideoSlot, AStartStopsTheRunningShareFirst) {
  // The start's order: stop whatever runs, then launch the new one.
  ActiveCapture slot;
  Worker first;
  Worker second;
  ASSERT_TRUE(slot.launch("hx-capture-video", first.body()));
  wait_started(first);
  EXPECT_TRUE(slot.stop());
  EXPECT_TRUE(first.ended);
  ASSERT_TRUE(slot.launch("hx-capture-video", second.body()));
  wait_started(second);
  // The stop asked of the first share must not carry over to the second.
  EXPECT_FALSE(second.ended);
  EXPECT_TRUE(slot.stop());
  EXPECT_TRUE(second.ended);
}

TEST(CaptureVideoSlot, OverlappingLaunchLetsTheOldShareGo) {
  ActiveCapture slot;
  auto first = std::make_shared<Worker>();
  Worker second;
  // The lambda's own copy of the pointer keeps the Worker alive for a thread that nobody waits
  // for, even if the test returns early.
  ASSERT_TRUE(slot.launch("hx-capture-video", [first](const ShareControl& c) { first->body()(c); }));
  wait_started(*first);
  ASSERT_TRUE(slot.launch("hx-capture-video", second.body()));
  // The first got its flag without being waited for; it ends on its own.
  for (int i = 0; i < 2000 && !first->ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(first->ended);
  EXPECT_TRUE(slot.stop());
  EXPECT_TRUE(second.ended);
}

TEST(CaptureVideoSlot, AStuckThreadIsLetGoAfterTheBound) {
  test::LogFolder logs;
  ActiveCapture slot(60ms, 5ms);
  // Shared with the body by value, since the thread is still running when stop() returns and may
  // outlast the test's locals.
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(slot.launch("hx-capture-video", [released, ended](const ShareControl&) {
    while (!released->load()) std::this_thread::sleep_for(1ms);
    *ended = true;
  }));
  const auto before = std::chrono::steady_clock::now();
  // True says that a share was running, not that its thread ended: ended is still false below.
  EXPECT_TRUE(slot.stop());
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 60ms);
  EXPECT_LT(waited, 1s);
  EXPECT_FALSE(*ended);
  // The text says 2 s although this slot's bound is 60 ms.
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[capture-video] поток захвата не завершился за 2 с — отпускаем его"});
  *released = true;
  for (int i = 0; i < 2000 && !*ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*ended);
  // The thread let go earlier no longer counts as a running share.
  EXPECT_FALSE(slot.stop());
}

}  // namespace
}  // namespace hx
