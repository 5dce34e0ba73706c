/*
 * Builds environments for started programs that lack one variable, either as a filtered copy or by
 * removing it from the process for a ChildEnvironment's lifetime. One mutex serialises both ways
 * and shell_variable, so a reader here waits out the removal instead of seeing the variable
 * missing.
 */
#include "core/child_environment.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "core/win_text.h"

namespace hx {

namespace {

constexpr wchar_t kShellOnly[] = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

std::mutex& environment_mutex() {
  static std::mutex m;
  return m;
}

// Names compare without regard to case, as the system's do.
bool names(std::wstring_view entry, std::wstring_view name) {
  // The size test keeps the index in range, and requiring '=' right there rejects longer names
  // that merely begin with this one.
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()),
                              TRUE) == CSTR_EQUAL;
}

std::optional<std::wstring> read(const wchar_t* name) {
  // Cleared so that a stale ERROR_ENVVAR_NOT_FOUND cannot make a zero result look like a missing
  // variable.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
  // The size query counts the closing null and this call does not: "abc" gives 4, then 3.
  value.resize(got);
  return value;
}

}  // namespace

std::wstring child_environment_block() {
  std::lock_guard lock(environment_mutex());
  std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> all(GetEnvironmentStringsW(),
                                                                    &FreeEnvironmentStringsW);
  std::wstring block;
  for (const wchar_t* at = all.get(); at != nullptr && *at != L'\0';) {
    const std::wstring_view entry(at);
    if (!names(entry, kShellOnly)) {
      block.append(entry);
      block.push_back(L'\0');
    }
    at += entry.size() + 1;
  }
  // An empty block still needs its two closing nulls.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

ChildEnvironment::ChildEnvironment() {
  // Held until the destructor, which must run on this same thread; calling shell_variable or
  // child_environment_block on it meanwhile would lock the non-recursive mutex twice.
  environment_mutex().lock();
  saved_ = read(kShellOnly);
  if (saved_) SetEnvironmentVariableW(kShellOnly, nullptr);
}

ChildEnvironment::~ChildEnvironment() {
  if (saved_) SetEnvironmentVariableW(kShellOnly, saved_->c_str());
  environment_mutex().unlock();
}

std::optional<std::string> shell_variable(const char* name) {
  std::lock_guard lock(environment_mutex());
  auto value = read(widen(name).c_str());
  if (!value) return std::nullopt;
  return narrow(*value);
}

}  // namespace hx
