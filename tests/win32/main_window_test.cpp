// The main window as the configuration record describes it, on a real
// (Wine) window under Xvfb.

#include <windows.h>

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/win32/main_window.h"

namespace hx::test {
namespace {

// The minimum, 450 by 300, lies below the size, 640 by 400, in both directions, so one record
// serves the creation test and the shrinking test without either limit hiding the other.
WindowEntry entry() {
  WindowEntry e;
  e.label = "main";
  e.title = "Halvex — проверка";
  e.url = "https://halvex.chat/app/";
  e.width = 640;
  e.height = 400;
  e.min_width = 450;
  e.min_height = 300;
  e.visible = true;
  return e;
}

// Returns as soon as the queue is empty. A GetMessageW loop would block here, since no test in
// this file posts WM_QUIT.
void pump() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The record's sizes count 96 to the inch, while GetClientRect answers pixels. At 144 DPI a width
// of 640 becomes 640 * 144 / 96 = 960; at 96 DPI it stays 640.
int dpi_scaled(int dips, HWND window) { return MulDiv(dips, static_cast<int>(GetDpiForWindow(window)), 96); }

TEST(MainWindow, MadeFromTheRecordWithItsClientSizeTitleAndIcon) {
  std::vector<RECT> sizes;
  auto window = win32::MainWindow::create(entry(), {nullptr, nullptr, [&](const RECT& r) { sizes.push_back(r); }});
  ASSERT_TRUE(window) << window.error();
  pump();
  HWND h = (*window)->handle();
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, dpi_scaled(640, h));
  EXPECT_EQ(client.bottom, dpi_scaled(400, h));
  // back() on an empty vector is undefined, hence the assertion that ends the test first.
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().right, client.right);

  const auto state = (*window)->state();
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.minimized);
  EXPECT_EQ(state.title, "Halvex — проверка");
  // The state is in the record's units, not pixels, so these two numbers hold at every DPI, unlike
  // the client rectangle above.
  EXPECT_EQ(state.inner_width, 640);
  EXPECT_EQ(state.inner_height, 400);
  EXPECT_EQ((*window)->label(), "main");
  EXPECT_NE(reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICON)), nullptr);
  EXPECT_NE(reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICONSM)), nullptr);
}

TEST(MainWindow, CannotBeMadeSmallerThanTheMinimumClientSize) {
  auto window = win32::MainWindow::create(entry(), {});
  ASSERT_TRUE(window) << window.error();
  HWND h = (*window)->handle();
  // SetWindowPos takes the outer size, frame included, but the minimum is checked on the client
  // area.
  SetWindowPos(h, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  pump();
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, dpi_scaled(450, h));
  EXPECT_EQ(client.bottom, dpi_scaled(300, h));
}

TEST(MainWindow, CloseAsksAndStaysWhenRefused) {
  int asked = 0;
  int destroyed = 0;
  bool allow = false;
  // The first callback answers whether the close may go on, the second reports the destruction.
  // Both hold references to locals, which are therefore declared before the window and outlive it.
  auto window = win32::MainWindow::create(entry(), {[&] {
                                                      ++asked;
                                                      return allow;
                                                    },
                                                    [&] { ++destroyed; }, nullptr});
  ASSERT_TRUE(window) << window.error();
  HWND h = (*window)->handle();
  // The window belongs to this thread, so SendMessageW runs its procedure directly and the
  // counters are up to date on return, without pump().
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE((*window)->alive());
  allow = true;
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE((*window)->alive());
  // The object outlives its HWND, and a call on it then answers false.
  EXPECT_FALSE((*window)->show());
}

TEST(MainWindow, HideShowAndUnminimize) {
  auto window = win32::MainWindow::create(entry(), {});
  ASSERT_TRUE(window) << window.error();
  auto& w = **window;
  ASSERT_TRUE(w.hide());
  EXPECT_FALSE(w.state().visible);
  ASSERT_TRUE(w.show());
  EXPECT_TRUE(w.state().visible);
  ShowWindow(w.handle(), SW_MINIMIZE);
  pump();
  EXPECT_TRUE(w.state().minimized);
  // Showing is not restoring.
  ASSERT_TRUE(w.show());
  EXPECT_TRUE(w.state().minimized);
  ASSERT_TRUE(w.unminimize());
  pump();
  EXPECT_FALSE(w.state().minimized);
}

// The counter and the handle stand outside the inner scope, because both are read after the owner
// has gone.
TEST(MainWindow, DestroyedWithItsOwnerAndReportsIt) {
  int destroyed = 0;
  HWND h = nullptr;
  {
    auto window = win32::MainWindow::create(entry(), {nullptr, [&] { ++destroyed; }, nullptr});
    ASSERT_TRUE(window) << window.error();
    h = (*window)->handle();
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
}  // namespace hx::test
