/*
 * Finds windows on the desktop, clicks on them through xdotool and keeps this thread's messages
 * moving while a test waits. A click on the tray icon joins all three: the icon's rectangle is
 * looked up, its centre clicked and the messages pumped until the test's condition holds. The
 * window searches pass their results through the LPARAM of the enumeration callbacks.
 */
#include "desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/win_handle.h"
#include "core/win_text.h"
#include "processes.h"

namespace hx::test {

void xdotool(const std::string& args) {
  auto info = start_process(widen("/usr/bin/xdotool " + args));
  ASSERT_TRUE(info) << "xdotool did not start";
  UniqueHandle process(info->hProcess);
  UniqueHandle thread(info->hThread);
  WaitForSingleObject(process.get(), 30000);
}

void click_centre(const RECT& r, int button) {
  // `--sync` holds the click back until the pointer has moved. A rectangle from 100 to 124 across
  // is clicked at 112.
  xdotool("mousemove --sync " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2) +
          " click " + std::to_string(button));
}

std::vector<HWND> visible_windows(const std::wstring& class_name) {
  struct Search {
    const std::wstring& name;
    std::vector<HWND> found;
  } search{class_name, {}};
  EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(w) && class_of(w) == s->name) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<RECT> docked_icon() {
  // Wine shows the tray's panel and its embedding window as foreign windows
  // of its own, with the icon's window inside them. Until the tray has laid
  // the icon out, the icon's window has no real size.
  struct Search {
    std::optional<RECT> found;
  } search;
  for (HWND panel : visible_windows(L"__wine_x11_foreign_window")) {
    EnumChildWindows(
        panel,
        [](HWND w, LPARAM param) -> BOOL {
          auto* s = reinterpret_cast<Search*>(param);
          RECT r{};
          // The size test rejects an icon not yet laid out, such as one of 1 by 1.
          if (class_of(w) == L"__winex11_tray_icon" && IsWindowVisible(w) && GetWindowRect(w, &r) &&
              r.right - r.left >= 8 && r.bottom - r.top >= 8) {
            s->found = r;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
  }
  return std::nullopt;
}

bool click_icon_until(int button, const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // The icon is looked up anew each round because it may have moved.
    if (const auto icon = docked_icon()) click_centre(*icon, button);
    if (pump_until(done, 5)) return true;
  }
  return false;
}

void pump_waiting() {
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool pump_until(const std::function<bool()>& condition, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pump_waiting();
    // Testing before the deadline means that even `seconds` of 0 pumps and tests once.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Wakes on new input or after 20 ms, so conditions that no message announces are still polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace hx::test
