// The main window as the configuration record describes it, on a real
// (Wine) window under Xvfb.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/win_text.h"
#include "double_run.h"
#include "test_host.h"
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

std::string narrow_text(const std::wstring& text) { return std::string(text.begin(), text.end()); }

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

SIZE icon_size(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bm{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return {bm.bmWidth, info.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2};
}

// The title bar and the tray take the small size, Alt+Tab and the task bar
// the large one: each is the resource's own image of that size, not the
// first size loaded, scaled.
TEST(MainWindow, TheApplicationIconComesInEachSizeAskedFor) {
  const struct {
    int x;
    int y;
  } metrics[] = {{SM_CXICON, SM_CYICON}, {SM_CXSMICON, SM_CYSMICON}, {SM_CXICON, SM_CYICON}};
  for (const auto& m : metrics) {
    const SIZE got = icon_size(win32::load_app_icon(m.x, m.y));
    EXPECT_EQ(got.cx, GetSystemMetrics(m.x)) << m.x;
    EXPECT_EQ(got.cy, GetSystemMetrics(m.y)) << m.y;
  }
  EXPECT_EQ(win32::load_app_icon(SM_CXSMICON, SM_CYSMICON), win32::load_app_icon(SM_CXSMICON, SM_CYSMICON));
}

TEST(MainWindow, MadeFromTheRecordWithItsClientSizeTitleAndIcon) {
  std::vector<RECT> sizes;
  auto window = win32::MainWindow::create(entry(), {nullptr, nullptr, [&](const RECT& r) { sizes.push_back(r); }, nullptr, nullptr});
  ASSERT_TRUE(window) << window.error();
  pump();
  HWND h = (*window)->handle();
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, dpi_scaled(640, h));
  EXPECT_EQ(client.bottom, dpi_scaled(400, h));
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().right, client.right);

  const auto state = (*window)->state();
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.minimized);
  EXPECT_EQ(state.title, "Halvex — проверка");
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
  auto window = win32::MainWindow::create(entry(), {[&] {
                                                      ++asked;
                                                      return allow;
                                                    },
                                                    [&] { ++destroyed; }, nullptr, nullptr, nullptr});
  ASSERT_TRUE(window) << window.error();
  HWND h = (*window)->handle();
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

TEST(MainWindow, DestroyedWithItsOwnerAndReportsIt) {
  int destroyed = 0;
  HWND h = nullptr;
  {
    auto window = win32::MainWindow::create(entry(), {nullptr, [&] { ++destroyed; }, nullptr, nullptr, nullptr});
    ASSERT_TRUE(window) << window.error();
    h = (*window)->handle();
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(h));
}

// The class name of the window that has the keyboard focus on the thread
// of `window`; empty when none.
std::wstring focused_class(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) return {};
  wchar_t name[64] = {};
  GetClassNameW(info.hwndFocus, name, 64);
  return name;
}

bool wait_for(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The page shows in the runtime's own child window: after the shell's
// window is activated again, keys must go there, and a moved window tells
// the runtime so its popups follow.
TEST(MainWindow, ActivationHandsTheFocusToThePageAndMovesAreReported) {
  TempDir temp;
  const auto asked = temp.path() / "window.txt";
  ScopedEnv record_window("HX_WEBVIEW2_DOUBLE_WINDOW_RECORD", narrow(asked.native()));
  std::wstring first_focus;
  std::wstring after_activation;
  const DoubleRun run = run_with_double({}, [&](HWND shell) {
    ASSERT_TRUE(wait_for([&] { return !focused_class(shell).empty(); }));
    first_focus = focused_class(shell);
    // Another window takes the foreground, then the shell's comes back.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    wait_for([&] { return GetForegroundWindow() == other; });
    SetForegroundWindow(shell);
    wait_for([&] { return focused_class(shell) == L"hx-double-view"; });
    after_activation = focused_class(shell);
    DestroyWindow(other);
    RECT r{};
    GetWindowRect(shell, &r);
    SetWindowPos(shell, nullptr, r.left + 30, r.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(narrow_text(first_focus), "hx-double-view");
  EXPECT_EQ(narrow_text(after_activation), "hx-double-view");
  std::ifstream in(asked, std::ios::binary);
  const std::string window_calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto calls = lines(window_calls);
  // Once when the page's window came and once after the activation at least.
  EXPECT_GE(std::count(calls.begin(), calls.end(), "move-focus 0"), 2) << window_calls;
  EXPECT_TRUE(has_line(calls, "parent-moved")) << window_calls;
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

}  // namespace
}  // namespace hx::test
