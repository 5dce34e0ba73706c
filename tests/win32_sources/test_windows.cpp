// Test windows of another process for the source list's tests. The first
// argument is a file that receives each window's handle, one line each in
// argument order, once all exist; every further argument describes one
// window (test_window_maker.h). The program then runs its message loop until
// it is ended.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_window_maker.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;

  const std::vector<HWND> windows = hx::test::make_test_windows(std::vector<std::wstring>(argv + 2, argv + argc));
  for (HWND window : windows) {
    if (window == nullptr) return 4;
  }

  // Written whole under another name, then renamed: the test never reads a
  // half-written list.
  const std::wstring ready = argv[1];
  const std::wstring partial = ready + L".part";
  FILE* out = _wfopen(partial.c_str(), L"wb");
  if (out == nullptr) return 5;
  for (HWND window : windows) std::fprintf(out, "%lld\n", static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
  std::fclose(out);
  if (!MoveFileExW(partial.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING)) return 6;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
