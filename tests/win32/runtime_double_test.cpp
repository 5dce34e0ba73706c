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

#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "app/startup.h"
#include "platform/win32/runtime_search.h"
#include "platform/win32/tray_icon.h"
#include "desktop.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {
namespace {

constexpr wchar_t kStableKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The stand-in registered per user on the stable channel for the test's
// lifetime.
class RegisteredDouble {
 public:
  explicit RegisteredDouble(const std::filesystem::path& folder) {
    const auto x64 = folder / "EBWebView" / "x64";
    std::filesystem::create_directories(x64);
    std::filesystem::copy_file(widen(HX_WEBVIEW2_DOUBLE_DLL), x64 / "EmbeddedBrowserWebView.dll");
    RegistryKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kStableKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              key.out(), nullptr),
              ERROR_SUCCESS);
    const std::wstring value = folder.native();
    EXPECT_EQ(RegSetValueExW(key.get(), L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  ~RegisteredDouble() { RegDeleteKeyExW(HKEY_CURRENT_USER, kStableKey, KEY_WOW64_32KEY, 0); }
  RegisteredDouble(const RegisteredDouble&) = delete;
  RegisteredDouble& operator=(const RegisteredDouble&) = delete;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One run of halvex.exe against the stand-in: it plays `events` once the
// page is navigated, then the test closes the window.
struct DoubleRun {
  std::vector<std::string> seen;  // what the stand-in recorded
  std::string log;                // the main log
  std::string notifications;      // the notifications log
  std::string data_folder;        // the user data folder expected
  std::optional<DWORD> status;
};

DoubleRun run_with_double(const std::vector<std::string>& events,
                          const std::function<void(HWND window)>& while_running = nullptr,
                          bool close_at_end = true) {
  DoubleRun run;
  TempDir temp;
  const auto runtime = temp.path() / "runtime" / "120.0.2210.91";
  RegisteredDouble registered(runtime);
  const auto record = temp.path() / "record.txt";
  const auto play = temp.path() / "play.txt";
  {
    std::ofstream out(play, std::ios::binary);
    for (const auto& e : events) out << e << "\n";
  }
  ScopedEnv record_to("HX_WEBVIEW2_DOUBLE_RECORD", narrow(record.native()));
  ScopedEnv play_from("HX_WEBVIEW2_DOUBLE_PLAY", narrow(play.native()));
  ScopedEnv no_folder(win32::kBrowserFolderVariable, std::nullopt);
  ScopedEnv no_data(win32::kUserDataFolderVariable, std::nullopt);
  ScopedEnv no_args(kBrowserArgsVariable, std::nullopt);
  ScopedEnv local("LOCALAPPDATA", narrow((temp.path() / "local").native()));
  ScopedEnv roaming("APPDATA", narrow((temp.path() / "roaming").native()));

  Launched halvex{std::filesystem::path(widen(HX_HALVEX_EXE))};
  const auto window = wait_for_window(
      halvex,
      [&]() -> std::optional<HWND> {
        if (read_file(record).find("played\n") == std::string::npos) return std::nullopt;
        auto found = top_windows(halvex.pid(), L"hx-main-window");
        if (found.empty()) return std::nullopt;
        return found.front();
      },
      60);
  EXPECT_TRUE(window) << "the stand-in did not finish within 60 s; it saw:\n" << read_file(record);
  if (window) {
    EXPECT_EQ(narrow(text_of(*window)), build_values().product_name);
    if (while_running) while_running(*window);
    if (close_at_end) {
      EXPECT_TRUE(PostMessageW(*window, WM_CLOSE, 0, 0));
    }
  }
  EXPECT_TRUE(halvex.ended(30000));
  run.status = halvex.exit_code();
  // A run that failed half-way must not leave the shell behind for the
  // tests after it.
  if (!halvex.ended(0)) halvex.terminate();
  run.seen = lines(read_file(record));
  const std::string identifier = build_values().identifier;
  run.log = read_file(temp.path() / "local" / widen(identifier) / L"screen-capture.log");
  run.notifications = read_file(temp.path() / "local" / widen(identifier) / L"notifications.log");
  run.data_folder = narrow((temp.path() / "local" / widen(identifier) / L"WebView2").native());
  return run;
}

TEST(RuntimeDouble, LoadedFromTheRegistryNavigatedAndReleased) {
  const DoubleRun run = run_with_double({});
  EXPECT_EQ(run.status, 0u);
  const auto& seen = run.seen;
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0], "create first=true type=0 data=" + run.data_folder +
                         " args=--use-fake-ui-for-media-stream language=ru target=86.0.616.0");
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
      "permission 1 https://halvex.chat/",
      "permission 2 https://halvex.chat/",
      "permission 3 https://halvex.chat/",
      "process-failed 1",
      "process-failed 0",
  });
  EXPECT_EQ(run.status, 0u);
  const std::vector<std::string> expected{
      "navigation " + page + " -> hr=0 cancel=0",
      "navigation ftp://example.invalid/ -> hr=0 cancel=1",
      "new-window ftp://example.invalid/x -> hr=0 handled=1 window=none",
      "permission 1 https://halvex.chat/ -> hr=0 state=1",
      "permission 2 https://halvex.chat/ -> hr=0 state=1",
      "permission 3 https://halvex.chat/ -> hr=0 state=0",
      "reload",
      "process-failed 1 -> hr=0",
      "process-failed 0 -> hr=0",
      "played",
  };
  ASSERT_GE(run.seen.size(), 4 + expected.size());
  EXPECT_EQ(std::vector<std::string>(run.seen.begin() + 4, run.seen.begin() + 4 + static_cast<long>(expected.size())),
            expected);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
  EXPECT_NE(run.log.find("] [webview2] процесс страницы завершился (вид 1), перезагрузка: начата\n"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("] [webview2] процесс браузера завершился (вид 0)\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("perm request: kind=microphone url=" + page + " -> allow"), std::string::npos) << run.log;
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
