// post_main and the exit request through the message-only window, with a
// real message loop on the test's thread.

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/main_queue.h"

namespace hx::test {
namespace {

// Runs the thread's message loop until WM_QUIT; answers its code.
int run_loop() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

TEST(MainQueue, WorkFromOtherThreadsRunsOnTheLoopThreadInOrder) {
  auto queue = win32::MainQueue::create();
  ASSERT_TRUE(queue) << queue.error();
  const DWORD loop_thread = GetCurrentThreadId();
  std::vector<int> seen;
  bool all_on_loop_thread = true;
  std::jthread poster([&] {
    for (int i = 0; i < 1000; ++i) {
      (*queue)->post([&, i] {
        seen.push_back(i);
        all_on_loop_thread = all_on_loop_thread && GetCurrentThreadId() == loop_thread;
      });
    }
    (*queue)->post([&] { ASSERT_TRUE((*queue)->post_quit(7)); });
  });
  EXPECT_EQ(run_loop(), 7);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(all_on_loop_thread);
}

TEST(MainQueue, WorkPostedWhileDrainingRunsInALaterTurn) {
  auto queue = win32::MainQueue::create();
  ASSERT_TRUE(queue) << queue.error();
  std::vector<std::string> order;
  (*queue)->post([&] {
    order.push_back("first");
    (*queue)->post([&] {
      order.push_back("posted by first");
      ASSERT_TRUE((*queue)->post_quit(0));
    });
  });
  (*queue)->post([&] { order.push_back("second"); });
  EXPECT_EQ(run_loop(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST(MainQueue, WorkLeftAtDestructionIsDroppedWithoutRunning) {
  bool ran = false;
  {
    auto queue = win32::MainQueue::create();
    ASSERT_TRUE(queue) << queue.error();
    (*queue)->post([&] { ran = true; });
  }
  // The wake-up message went to a destroyed window; nothing to dispatch.
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace hx::test
