#include <windows.h>

#include <array>

#include "core/paths.h"
#include "core/win_text.h"
#include "core/log_folder.h"

namespace hx::detail {

namespace {

using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W exists from Windows 11 and recent Windows 10 updates; the
// older call serves where the loader does not know it.
GetTempPathFn temp_path_function() {
  static const GetTempPathFn fn = [] {
    auto found = reinterpret_cast<GetTempPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    return found != nullptr ? found : &GetTempPathW;
  }();
  return fn;
}

}  // namespace

std::filesystem::path log_base_folder() {
  if (auto local = env_utf8("LOCALAPPDATA")) return std::filesystem::path(widen(*local));
  std::array<wchar_t, MAX_PATH + 1> buf{};
  const DWORD n = temp_path_function()(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0 || n >= buf.size()) return {};
  return std::filesystem::path(std::wstring(buf.data(), n));
}

}  // namespace hx::detail
