#pragma once

// DPI calls that exist only on later Windows 10 releases, looked up when
// first used so that halvex.exe still loads on the first ones (1507, 1511):
// each has the older call it falls back to.

#include <windows.h>

namespace hx::win32 {

// Per-monitor v2 where the system has it (1703), else per-monitor v1
// (8.1), else system-DPI aware. The manifest asks for the same before the
// first window; this covers loaders that do not read it.
void use_per_monitor_dpi_awareness();

// The window's DPI (1607), else the DPI of its device context, which before
// 1607 is the system's.
UINT dpi_for_window(HWND window);

// The outer rectangle of a client rectangle at `dpi` (1607), else at the
// system's DPI, the only one the older call knows.
void adjust_window_rect_for_dpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace hx::win32
