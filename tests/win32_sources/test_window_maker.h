#pragma once

// Test windows for the source list's tests, made on the calling thread from
// one description each (fields separated by "|"):
//   title (with \n, \t, \r and \\ escapes) | colour rrggbb | WxH | x,y |
//   styles: any of tool, noactivate, appwindow, owned (by the first window),
//   minimized, hidden, noprint (the window ignores WM_PRINTCLIENT)
// Each window fills its client area with its colour when painted or printed.
// The calling thread must run a message loop for them.

#include <windows.h>

#include <string>
#include <vector>

namespace hx::test {

// The windows in description order; a window that cannot be made is a null
// handle.
std::vector<HWND> make_test_windows(const std::vector<std::wstring>& descriptions);

}  // namespace hx::test
