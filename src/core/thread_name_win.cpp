#include <windows.h>

#include <string>

#include "core/thread_name.h"

namespace hx {

namespace {
// The first thread to touch this is the process's main thread: static
// initialisation runs there before main().
const DWORD g_main_thread_id = GetCurrentThreadId();
}  // namespace

void set_platform_thread_name(std::string_view name) {
  // SetThreadDescription exists from Windows 10 1607; look it up so older
  // loaders (and Wine builds without it) keep working.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto fn = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (fn == nullptr) return;
  std::wstring wide(name.begin(), name.end());
  fn(GetCurrentThread(), wide.c_str());
}

bool is_main_thread() { return GetCurrentThreadId() == g_main_thread_id; }

}  // namespace hx
