#include "desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/win_handle.h"
#include "core/win_text.h"
#include "processes.h"

namespace hx::test {

void xdotool(const std::string& args) {
  std::wstring command = widen("/usr/bin/xdotool " + args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      << "xdotool did not start: " << GetLastError();
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  WaitForSingleObject(process.get(), 30000);
}

void click_centre(const RECT& r, int button) {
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
  // Wine shows the tray's embedding window, which holds the icon, as a
  // foreign window of its own.
  for (HWND w : visible_windows(L"__wine_x11_foreign_window")) {
    RECT r{};
    if (GetWindowRect(w, &r) && r.right - r.left > 1 && r.bottom - r.top > 1) return r;
  }
  return std::nullopt;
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
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace hx::test
