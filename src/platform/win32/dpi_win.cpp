#include "platform/win32/dpi.h"

#include <shellscalingapi.h>

namespace hx::win32 {

namespace {

template <typename Fn>
Fn system_function(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

}  // namespace

void use_per_monitor_dpi_awareness() {
  // Per-monitor v2 also scales the non-client area and dialogs. Wine 8
  // refuses it with ERROR_INVALID_PARAMETER (measured), and a manifest that
  // already set the awareness makes every later call fail; both leave the
  // next step or the manifest's choice in force.
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (const auto set = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  // shcore.dll is not among the executable's imports, so it is loaded here;
  // it stays loaded for the process either way.
  using SetAwareness = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
  if (HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    const auto set = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set != nullptr && SUCCEEDED(set(PROCESS_PER_MONITOR_DPI_AWARE))) return;
  }
  SetProcessDPIAware();
}

UINT dpi_for_window(HWND window) {
  using GetForWindow = UINT(WINAPI*)(HWND);
  static const auto get = system_function<GetForWindow>(L"user32.dll", "GetDpiForWindow");
  if (get != nullptr) {
    if (const UINT dpi = get(window); dpi != 0) return dpi;
  }
  HDC dc = GetDC(window);
  if (dc == nullptr) return USER_DEFAULT_SCREEN_DPI;
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

void adjust_window_rect_for_dpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjust != nullptr && adjust(&rect, style, FALSE, ex_style, dpi)) return;
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
}

}  // namespace hx::win32
