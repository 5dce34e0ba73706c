// halvex.exe with the WebView2 runtime's stand-in registered the way an
// installed runtime is (tests/webview2_double): the loader finds it through
// the registry, loads it and calls its entry point with our options; the
// shell puts the browser into its main window, navigates to the configured
// address and answers the page's events through its policies; closing the window without a tray ends the process
// with 0, and every object the stand-in handed out is released before the
// DLL is unloaded.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/build_values.h"
#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "app/startup.h"
#include "platform/win32/runtime_search.h"
#include "platform/win32/tray_icon.h"
#include "desktop.h"
#include "double_run.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {
namespace {

TEST(RuntimeDouble, LoadedFromTheRegistryNavigatedAndReleased) {
  const DoubleRun run = run_with_double({});
  EXPECT_EQ(run.status, 0u);
  const auto& seen = run.seen;
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0], "create first=true type=0 data=" + run.data_folder +
                         " args=--use-fake-ui-for-media-stream language=ru target=110.0.1587.40" +
                         " schemes=halvex(secure,authority," + std::to_string(make_config().service_hosts.size()) +
                         " origins)");
  EXPECT_EQ(seen[1], "controller parent is a window");
  EXPECT_EQ(seen[2].rfind("bounds ", 0), 0u) << seen[2];
  EXPECT_EQ(seen[3], "navigate " + make_config().window.url);
  EXPECT_EQ(seen[4], "played");
  EXPECT_EQ(seen[seen.size() - 2], "close");
  EXPECT_EQ(seen.back(), "unloaded live=0");
  EXPECT_NE(run.log.find("] [webview2] среда выполнения: HKCU stable 120.0.2210.91\n"), std::string::npos) << run.log;
  // Without a system tray on the display the icon is not counted as shown,
  // so the close above ended the process.
  EXPECT_NE(run.log.find("] [tray] нет области уведомлений: значок не показан\n"), std::string::npos) << run.log;
}

TEST(RuntimeDouble, PageEventsGoThroughTheShellsPolicies) {
  const std::string page = make_config().window.url;
  const DoubleRun run = run_with_double({
      "navigation " + page,
      "navigation ftp://example.invalid/",
      "new-window ftp://example.invalid/x",
      "new-window-script https://example.invalid/popup",
      "permission 1 https://halvex.chat/",
      "permission 2 https://halvex.chat/",
      "permission 3 https://halvex.chat/",
      "process-failed 1",
  });
  EXPECT_EQ(run.status, 0u);
  // Every answer, allow or default, is kept out of the profile, so the next
  // request of the page is asked (and logged) again.
  const std::vector<std::string> expected{
      "navigation " + page + " -> hr=0 cancel=0",
      "navigation ftp://example.invalid/ -> hr=0 cancel=1",
      "new-window ftp://example.invalid/x -> hr=0 handled=1 window=none",
      "new-window-script https://example.invalid/popup -> hr=0 handled=1 window=none",
      "permission 1 https://halvex.chat/ -> hr=0 state=1 saves=0",
      "permission 2 https://halvex.chat/ -> hr=0 state=1 saves=0",
      "permission 3 https://halvex.chat/ -> hr=0 state=0 saves=0",
      "reload",
      "process-failed 1 -> hr=0",
      "played",
  };
  ASSERT_GE(run.seen.size(), 4 + expected.size());
  EXPECT_EQ(std::vector<std::string>(run.seen.begin() + 4, run.seen.begin() + 4 + static_cast<long>(expected.size())),
            expected);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
  EXPECT_NE(run.log.find("] [webview2] процесс страницы завершился (вид 1), перезагрузка: начата\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("perm request: kind=microphone url=" + page + " -> allow"), std::string::npos) << run.log;
  // A window a script asked for without the user's gesture opens nothing.
  EXPECT_NE(run.log.find("] [webview2] окно, открытое страницей без действия пользователя, не открыто: "
                         "https://example.invalid/popup\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.links.find("example.invalid/popup"), std::string::npos) << run.links;
}

// F5 or Ctrl+R in the middle of a call reloads the page and ends it; F12
// and the context menu's "Inspect" open the developer tools. A release build
// turns the browser's own keys and the tools off; a demo build keeps them
// for its developers.
TEST(RuntimeDouble, ReleaseBuildsTurnTheBrowsersOwnKeysOff) {
  const DoubleRun run = run_with_double({"settings"});
  EXPECT_EQ(run.status, 0u);
  const bool release = std::string_view(build::kPreset) == "release";
  EXPECT_TRUE(has_line(run.seen, release ? "settings browser-accelerators=0 dev-tools=0"
                                         : "settings browser-accelerators=unset dev-tools=unset"))
      << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

bool becomes(const std::function<bool()>& condition, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(RuntimeDouble, SecondLaunchHandsOverAndTheFirstWindowComesBack) {
  const DoubleRun run = run_with_double({}, [](HWND window) {
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(becomes([&] { return !IsWindowVisible(window); }, 10));
    Launched second{std::filesystem::path(widen(HX_HALVEX_EXE))};
    ASSERT_TRUE(second.ended(30000)) << "the second launch did not end";
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_TRUE(becomes([&] { return IsWindowVisible(window) && !IsIconic(window); }, 10))
        << "visible=" << IsWindowVisible(window) << " minimized=" << IsIconic(window);
  });
  EXPECT_EQ(run.status, 0u);
  // Only the first launch ever created a browser environment.
  std::size_t creates = 0;
  for (const auto& line : run.seen) creates += line.rfind("create ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(creates, 1u);
  // The hand-over window lets a launch of a lower integrity level through
  // (Wine has no such levels; the call must only succeed).
  EXPECT_EQ(run.log.find("ChangeWindowMessageFilterEx"), std::string::npos) << run.log;
  ASSERT_FALSE(run.seen.empty());
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// A click on a balloon reaches the shell's notification handling: the
// window comes back and the click is logged (here with nothing shown, so
// without an id or a target).
TEST(RuntimeDouble, BalloonClickBringsTheWindowBackAndIsLogged) {
  const DoubleRun run = run_with_double({}, [&](HWND window) {
    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(becomes([&] { return !IsWindowVisible(window); }, 10));
    HWND icon = nullptr;
    ASSERT_TRUE(becomes(
        [&] {
          icon = FindWindowW(win32::TrayIcon::kWindowClass, nullptr);
          return icon != nullptr;
        },
        10));
    // What the notification area sends when the user clicks a balloon.
    SendMessageW(icon, win32::TrayIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
    EXPECT_TRUE(becomes([&] { return IsWindowVisible(window) != FALSE; }, 30)) << "the window did not come back";
  });
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.notifications.find("click id=None target=None\n"), std::string::npos) << run.notifications;
}

// With a system tray, closing only hides the window; the icon brings it
// back, a second launch still hands over, and only the menu's "Выход" ends
// the process, with 0.
TEST(WithTray, ClosingHidesTheIconShowsAndTheMenuQuits) {
  const DoubleRun run = run_with_double(
      {},
      [](HWND window) {
        ASSERT_TRUE(becomes([&] { return docked_icon().has_value(); }, 30)) << "no icon docked";
        ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        ASSERT_TRUE(becomes([&] { return !IsWindowVisible(window); }, 30)) << "closing did not hide the window";
        EXPECT_TRUE(IsWindow(window));

        ASSERT_TRUE(click_icon_until(1, [&] { return IsWindowVisible(window) != FALSE; }, 60))
            << "a left click did not show it";

        Launched second{std::filesystem::path(widen(HX_HALVEX_EXE))};
        ASSERT_TRUE(second.ended(30000)) << "the second launch did not end";
        EXPECT_EQ(second.exit_code(), 0u);

        std::vector<HWND> menus;
        ASSERT_TRUE(click_icon_until(
            3,
            [&] {
              menus = visible_windows(L"#32768");
              return !menus.empty();
            },
            60))
            << "a right click did not open the menu";
        // Three items of one height; "Выход" is the last.
        RECT menu{};
        GetWindowRect(menus.front(), &menu);
        const LONG item = (menu.bottom - menu.top) / 3;
        click_centre(RECT{menu.left, menu.bottom - item, menu.right, menu.bottom}, 1);
      },
      false);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.log.find("[tray] нет области уведомлений"), std::string::npos) << run.log;
  ASSERT_FALSE(run.seen.empty());
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

}  // namespace
}  // namespace hx::test
