/*
 * Finds a usable WebView2 runtime and works out the folder for its user data. In both searches
 * environment variables are consulted before the registry or the shell's known folders. The
 * runtime search takes registry keys in channel order and stops at the first install that passes
 * its checks, so a newer version under a later key is not considered. Both searches return either
 * paths or an error text; the user data folder is only named here, not created.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "platform/win32/runtime_search.h"

namespace hx::win32 {

namespace {

// The folder a ClientState key names, or nothing when the key or its value
// is missing. The update service is a 32-bit program, so its per-machine
// keys live in the 32-bit view of the registry.
std::optional<std::wstring> read_runtime_folder(const RuntimeKey& key) {
  const HKEY root = key.root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  RegistryKey opened;
  if (RegOpenKeyExW(root, widen(key.path).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, opened.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = widen(kRuntimeFolderValue);
  DWORD bytes = 0;
  // With no buffer this call only reports the size in bytes, terminator included. RRF_RT_REG_SZ
  // makes a value of another type fail here, so it counts as missing.
  if (RegGetValueW(opened.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One spare character beyond the reported size: 12 bytes for a five-letter path give 7
  // characters, so 14 bytes are offered below. If the value outgrows that between the two calls,
  // the second fails and the key is skipped.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(opened.get(), nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts at the first null; otherwise the terminator and the spare character would stay inside the
  // path built from this string.
  value.resize(wcsnlen(value.c_str(), value.size()));
  if (value.empty()) return std::nullopt;
  return value;
}

bool is_file(const std::filesystem::path& path) {
  // The error_code overload turns a missing file or an unreadable folder into false instead of an
  // exception.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string where(const RuntimeKey& key) {
  return fmt::format("{} {}", key.root == RegistryRoot::kCurrentUser ? "HKCU" : "HKLM", channel_name(key.channel));
}

}  // namespace

std::expected<FoundRuntime, std::string> find_runtime() {
  const std::filesystem::path dll_below(widen(kEntryDllRelative));

  // An explicit folder is a fixed-version runtime; when it is wrong the
  // search stops there rather than quietly using another runtime.
  if (auto fixed = env_utf8(kBrowserFolderVariable); fixed && !fixed->empty()) {
    const std::filesystem::path folder(widen(*fixed));
    const auto dll = folder / dll_below;
    if (!is_file(dll)) {
      return std::unexpected(fmt::format("в папке {} ({}) нет {}", display_path(folder), kBrowserFolderVariable,
                                         kEntryDllRelative));
    }
    return FoundRuntime{folder, dll, 1, fmt::format("{} {}", kBrowserFolderVariable, display_path(folder))};
  }

  const auto preference = env_utf8(kChannelPreferenceVariable);
  std::vector<std::string> passed_over;
  for (const RuntimeKey& key : runtime_keys(channel_order(preference))) {
    const auto value = read_runtime_folder(key);
    // An absent key leaves no note; only installs that were found and rejected reach the error
    // text.
    if (!value) continue;
    const std::string folder_text = narrow(*value);
    const auto version = folder_version(folder_text);
    if (!version) {
      passed_over.push_back(fmt::format("{}: в имени папки {} нет версии", where(key), folder_text));
      continue;
    }
    if (*version < kMinimumBrowserVersion) {
      passed_over.push_back(fmt::format("{}: версия {} старее {}", where(key), version_text(*version),
                                        version_text(kMinimumBrowserVersion)));
      continue;
    }
    // Built from the wide registry value, not from the narrowed copy, which serves the version
    // check and messages.
    const std::filesystem::path folder(*value);
    const auto dll = folder / dll_below;
    if (!is_file(dll)) {
      passed_over.push_back(fmt::format("{}: нет файла {}", where(key), display_path(dll)));
      continue;
    }
    return FoundRuntime{folder, dll, 0, fmt::format("{} {}", where(key), version_text(*version))};
  }
  std::string text = "среда выполнения WebView2 не установлена";
  for (const auto& note : passed_over) text += "; " + note;
  return std::unexpected(std::move(text));
}

// A folder chosen by variable is used as it stands, without the identifier. Otherwise,
// LOCALAPPDATA of C:\L and identifier app give C:\L\app\WebView2.
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view identifier) {
  if (auto chosen = env_utf8(kUserDataFolderVariable); chosen && !chosen->empty()) {
    return std::filesystem::path(widen(*chosen));
  }
  // LOCALAPPDATA first, like the logs beside it, so one variable moves
  // everything the shell keeps locally; the known folder when it is unset.
  if (auto local = env_utf8("LOCALAPPDATA"); local && !local->empty()) {
    return std::filesystem::path(widen(*local)) / widen(identifier) / L"WebView2";
  }
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  // Takes ownership before the result is checked, because the caller must free this buffer even
  // when the call fails.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(hr) || raw == nullptr) return std::unexpected(hresult_text(hr));
  return std::filesystem::path(raw) / widen(identifier) / L"WebView2";
}

}  // namespace hx::win32
