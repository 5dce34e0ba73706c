/*
 * Turns the desktop's top-level windows into WindowInfo records. EnumWindows hands them one by one
 * to collect(), which reads each through read_win32_window() and appends to a Collected on the
 * enumerating function's stack. Visibility and styles are recorded, not judged: a hidden window is
 * still listed here.
 */
#include "capture_sources/win32_window_list_win.h"

#include <dwmapi.h>

#include <algorithm>

#include "core/win_text.h"

namespace hx {

namespace {

// Both sizes count UTF-16 units with the terminator, so a title is cut after 511 of them.
constexpr int kTitleUnits = 512;
constexpr int kClassUnits = 256;

// A reversed span gives 0 instead of wrapping to a huge unsigned number: 100 to 40 is 0, -8 to
// 1928 is 1936.
std::uint32_t side(LONG from, LONG to) { return to > from ? static_cast<std::uint32_t>(to - from) : 0; }

struct Collected {
  std::vector<WindowInfo> windows;
  // EnumWindows returns FALSE both when it fails and when collect() stops it; this flag tells the
  // two apart.
  bool full = false;
};

BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto& collected = *reinterpret_cast<Collected*>(param);
  // Tested before the read, so a desktop with exactly the limit ends normally and full stays
  // false.
  if (collected.windows.size() >= kMaxCollectedWindows) {
    collected.full = true;
    return FALSE;
  }
  // A window destroyed since it was enumerated gives no record, and the walk goes on.
  if (auto info = read_win32_window(window)) collected.windows.push_back(std::move(*info));
  return TRUE;
}

}  // namespace

std::int64_t handle_number(HWND window) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)); }

HWND window_of(std::int64_t handle) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle)); }

WindowSize listed_window_size(const RECT& window, bool minimized, const std::optional<RECT>& restored) {
  if (minimized && restored) {
    const WindowSize normal{side(restored->left, restored->right), side(restored->top, restored->bottom)};
    if (normal.width > 0 && normal.height > 0) return normal;
  }
  return {side(window.left, window.right), side(window.top, window.bottom)};
}

bool cloaked_from(HRESULT hr, DWORD value) { return SUCCEEDED(hr) && value != 0; }

std::optional<WindowInfo> read_win32_window(HWND window) {
  if (!IsWindow(window)) return std::nullopt;
  WindowInfo info;
  wchar_t title[kTitleUnits];
  // The window's own text as the system keeps it. GetWindowTextW reads the
  // same for other processes' windows, but for the shell's own it sends
  // WM_GETTEXT to the main thread, which at quit waits for this job: a
  // listing then would never end.
  const int title_units = InternalGetWindowText(window, title, kTitleUnits);
  // The clamp keeps a length of 0 or less from becoming a huge size, so the uninitialised buffer
  // is not read after a failed call.
  info.title = narrow(std::wstring_view(title, static_cast<std::size_t>(std::max(title_units, 0))));
  wchar_t class_name[kClassUnits];
  const int class_units = GetClassNameW(window, class_name, kClassUnits);
  info.class_name = narrow(std::wstring_view(class_name, static_cast<std::size_t>(std::max(class_units, 0))));
  info.handle = handle_number(window);
  info.owner = handle_number(GetWindow(window, GW_OWNER));
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  info.pid = pid;
  info.visible = IsWindowVisible(window) != FALSE;
  // Minimized implies visible: a hidden iconic window is recorded as not minimized and keeps its
  // window rectangle as the size.
  info.minimized = info.visible && IsIconic(window) != FALSE;

  RECT rect{};
  if (!GetWindowRect(window, &rect)) rect = RECT{};
  std::optional<RECT> restored;
  if (info.minimized) {
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs the structure's size filled in beforehand and fails without it.
    placement.length = sizeof placement;
    if (GetWindowPlacement(window, &placement)) restored = placement.rcNormalPosition;
  }
  const WindowSize size = listed_window_size(rect, info.minimized, restored);
  info.width = size.width;
  info.height = size.height;

  DWORD cloaked = 0;
  info.cloaked = cloaked_from(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked), cloaked);
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  info.tool_window = (ex_style & WS_EX_TOOLWINDOW) != 0;
  info.no_activate = (ex_style & WS_EX_NOACTIVATE) != 0;
  info.app_window = (ex_style & WS_EX_APPWINDOW) != 0;
  return info;
}

WindowEnumeration enumerate_win32_windows() {
  Collected collected;
  // Cleared so that an error left on this thread before the enumeration is not reported as its
  // own.
  SetLastError(ERROR_SUCCESS);
  const BOOL done = EnumWindows(collect, reinterpret_cast<LPARAM>(&collected));
  const DWORD error = GetLastError();
  WindowEnumeration result{std::move(collected.windows), std::nullopt};
  // Stopping at the limit is our own doing, not a refusal.
  if (!done && !collected.full) result.failure = WindowEnumeration::Failure{"EnumWindows", win32_error_text(error)};
  return result;
}

}  // namespace hx
