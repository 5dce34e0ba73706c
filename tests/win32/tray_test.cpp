// The notification-area icon of the Win32 host in this process, against
// Wine's notification area: without a system tray on the display Wine puts
// icons into a stand-in window of its own, which the icon does not count as
// shown; with trayer running (the WithTray suite) the icon docks into it
// through XEmbed, and a click on a balloon comes back as the "tap" of the
// notification shown last.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "platform/win32/tray_icon.h"

namespace hx::test {
namespace {

const std::vector<TrayMenuItem> kMenu = {{"show", "Открыть"}, {"quit", "Выход"}};

TEST(TrayIconWithoutTray, IsNotCountedAsShown) {
  win32::TrayIcon icon;
  const auto created = icon.create("hx test", kMenu, nullptr);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_FALSE(icon.shown());
  EXPECT_EQ(icon.create("hx test", kMenu, nullptr).error(), "the tray icon exists already");
}

// Opened from the keyboard (Shift+F10 or the menu key on the focused icon),
// the menu belongs at the anchor the notification area sends in wParam, the
// icon's corner, not at the pointer, which may be anywhere.
TEST(TrayIconWithoutTray, KeyboardMenuOpensAtTheAnchorTheMessageGives) {
  win32::TrayIcon icon;
  ASSERT_TRUE(icon.create("hx test", kMenu, nullptr).has_value());
  HWND window = FindWindowW(win32::TrayIcon::kWindowClass, nullptr);
  ASSERT_NE(window, nullptr);
  const POINT anchor{200, 150};
  ASSERT_TRUE(SetCursorPos(600, 420));
  POINT cursor{};
  GetCursorPos(&cursor);
  ASSERT_GT(cursor.x - anchor.x, 200) << "the pointer did not move away";
  // The menu runs its own loop inside the message; a thread of the test
  // notes where it appeared and closes it.
  std::optional<RECT> seen;
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto menus = visible_windows(L"#32768");
      if (!menus.empty()) {
        RECT r{};
        GetWindowRect(menus.front(), &r);
        seen = r;
        PostMessageW(menus.front(), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(window, WM_CANCELMODE, 0, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  SendMessageW(window, win32::TrayIcon::kCallbackMessage, MAKEWPARAM(anchor.x, anchor.y),
               MAKELPARAM(WM_CONTEXTMENU, 1));
  watcher.join();
  ASSERT_TRUE(seen.has_value()) << "no menu opened";
  // The menu hangs from the anchor (right-aligned where menus drop to the
  // left), wherever it fits on the screen.
  const LONG corner = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? seen->right : seen->left;
  EXPECT_LE(std::abs(corner - anchor.x), 8) << seen->left << "," << seen->top;
  EXPECT_LE(std::abs(seen->top - anchor.y), 8) << seen->left << "," << seen->top;
}

// A notification area that is still starting: it refuses the adds it is
// told to (every one when `refusals` is negative) and then lets the real one
// answer; deletes, and what an unset `refusals` lets through, pass on.
std::atomic<int> refusals{0};
std::atomic<int> adds_tried{0};

BOOL WINAPI starting_notification_area(DWORD message, PNOTIFYICONDATAW data) {
  if (message == NIM_ADD) {
    ++adds_tried;
    if (refusals != 0) {
      if (refusals > 0) --refusals;
      return FALSE;
    }
  }
  if (refusals < 0) return message == NIM_DELETE;
  return Shell_NotifyIconW(message, data);
}

// Without a task bar for the whole while: the icon counts as expected until
// then (a close hides the window), and as missing after it.
TEST(TrayIconWithoutTray, IsExpectedWhileTheTaskBarMayStillComeThenMissing) {
  refusals = -1;
  adds_tried = 0;
  win32::TrayIcon icon(starting_notification_area, {std::chrono::milliseconds(50), std::chrono::milliseconds(400)});
  ASSERT_TRUE(icon.create("hx test", kMenu, nullptr).has_value());
  EXPECT_TRUE(icon.shown());
  EXPECT_FALSE(icon.added());
  EXPECT_FALSE(icon.show_balloon({1, "t", "b", Json::object()}).has_value());
  ASSERT_TRUE(pump_until([&] { return !icon.shown(); }, 30)) << "the icon never counted as missing";
  EXPECT_GE(adds_tried.load(), 3) << "the add was not tried again";
}

// The icon's hidden window in this process.
HWND icon_window() { return FindWindowW(win32::TrayIcon::kWindowClass, nullptr); }

TEST(WithTray, IconDocksShowsBalloonsAndComesBackWithTheTaskBar) {
  std::optional<NotificationAction> action;
  std::vector<std::string> clicks;
  win32::TrayIcon icon;
  icon.set_action_handler([&](const NotificationAction& a) { action = a; });
  const auto created = icon.create("hx test", kMenu, [&](TrayEvent event, std::string_view id) {
    clicks.push_back(event == TrayEvent::kLeftClick ? "left" : "item " + std::string(id));
  });
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_TRUE(pump_until([&] { return docked_icon().has_value(); }, 30)) << "the icon did not dock into trayer";
  EXPECT_TRUE(icon.shown());

  // A real left click on the docked icon.
  ASSERT_TRUE(click_icon_until(1, [&] { return !clicks.empty(); }, 60)) << "the left click did not arrive";
  EXPECT_EQ(clicks.front(), "left");

  NotificationRequest first{7, "первое", "текст", Json::object()};
  NotificationRequest last{8, std::string(100, 'T'), std::string(400, 'b'), Json::object()};
  last.extra["channelId"] = "55";
  ASSERT_TRUE(icon.show_balloon(first).has_value());
  ASSERT_TRUE(icon.show_balloon(last).has_value());
  // Wine's notification area shows the balloon as a tooltip beside the icon
  // a few seconds later.
  ASSERT_TRUE(pump_until([&] { return !visible_windows(L"tooltips_class32").empty(); }, 60))
      << "no balloon appeared";
  // Wine's notification area never reports a click on a balloon, so the
  // click arrives the way Windows sends it.
  SendMessageW(icon_window(), win32::TrayIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
  ASSERT_TRUE(action.has_value()) << "the balloon's click did not arrive";
  EXPECT_EQ(action->action, "tap");
  EXPECT_EQ(action->id, 8);
  EXPECT_EQ(action->extra, last.extra);

  // A restarted task bar announces itself; the icon is added again.
  SendMessageW(icon_window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon.shown());
  ASSERT_TRUE(pump_until([&] { return docked_icon().has_value(); }, 30)) << "the icon did not dock again";
}

// At logon the task bar refuses the first adds; the icon comes on a later
// try, without any TaskbarCreated.
TEST(WithTray, IconRefusedAtFirstDocksOnALaterTry) {
  refusals = 3;
  adds_tried = 0;
  win32::TrayIcon icon(starting_notification_area, {std::chrono::milliseconds(100), std::chrono::minutes(2)});
  ASSERT_TRUE(icon.create("hx test", kMenu, nullptr).has_value());
  EXPECT_FALSE(icon.added());
  EXPECT_TRUE(icon.shown());
  ASSERT_TRUE(pump_until([&] { return docked_icon().has_value(); }, 30)) << "the icon did not dock after the refusals";
  EXPECT_TRUE(icon.added());
  EXPECT_TRUE(icon.shown());
  EXPECT_EQ(adds_tried.load(), 4);
  EXPECT_TRUE(icon.show_balloon({2, "t", "b", Json::object()}).has_value());
}

}  // namespace
}  // namespace hx::test
