/*
 * Reads and sets environment variables and works out standard folders through the wide-character
 * Windows API. Names and values are widened on the way in and narrowed on the way out, so callers
 * deal in UTF-8 throughout. The roaming folder is asked of the shell API, while the legacy folder
 * rests on the APPDATA variable and is read through env_utf8.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "core/paths.h"
#include "core/win_text.h"

namespace hx {

std::optional<std::string> env_utf8(const char* name) {
  const std::wstring wname = widen(name);
  // The size query counts the terminator: "abc" gives 4 here, and the second call then returns 3.
  // A set but empty variable gives 1, then 0, and comes back as an empty string.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // If the value grew between the two calls, the second one returns the size it needs instead of a
  // length, and the buffer holds nothing usable.
  if (got >= n) return std::nullopt;
  value.resize(got);
  return narrow_strict(value);
}

bool env_present(const char* name) {
  // The size query answers at least 1 (the terminator) for any set
  // variable, an empty one included.
  return GetEnvironmentVariableW(widen(name).c_str(), nullptr, 0) != 0;
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  return narrow_strict(path.native());
}

std::expected<std::filesystem::path, std::string> roaming_app_data_dir(std::string_view identifier) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  // Takes ownership before the result is checked, so the buffer is freed on the failure path too.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(hr) || raw == nullptr) return std::unexpected(hresult_text(hr));
  return std::filesystem::path(raw) / widen(identifier);
}

std::optional<std::filesystem::path> legacy_app_data_dir(std::string_view legacy_identifier) {
  auto appdata = env_utf8("APPDATA");
  if (!appdata) return std::nullopt;
  return std::filesystem::path(widen(*appdata)) / widen(legacy_identifier);
}

std::filesystem::path current_executable() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A count equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520 and on, until the path fits.
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace hx

namespace hx {

std::expected<void, std::string> set_env_var(const std::string& name,
                                             const std::optional<std::string>& value) {
  const std::wstring wname = widen(name);
  const std::wstring wvalue = value ? widen(*value) : std::wstring();
  // A null value pointer removes the variable, while an empty string sets it to empty.
  if (!SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr)) {
    return std::unexpected(win32_error_text(GetLastError()));
  }
  // Keep the C runtime's copy in step for getenv users; an empty value there
  // would mean removal, which the system copy above already expresses.
  if (value && !value->empty()) {
    _wputenv_s(wname.c_str(), wvalue.c_str());
  } else if (!value) {
    _wputenv_s(wname.c_str(), L"");
  }
  return {};
}

}  // namespace hx
