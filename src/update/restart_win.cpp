#include <windows.h>

#include <fmt/format.h>

#include <string>

#include "core/child_environment.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "host/restart_handoff.h"
#include "update/updater.h"

namespace hx::update {

// The same executable with the same command line; the variable (passed on
// in the environment it is given) makes it wait for this instance's
// single-instance guard.
Result<void> start_new_instance() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return fail(ErrorKind::kHost, "GetModuleFileNameW: " + win32_error_text(GetLastError()));
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  if (!SetEnvironmentVariableW(widen(kRestartVariable).c_str(), pid.c_str())) {
    return fail(ErrorKind::kHost, "SetEnvironmentVariableW: " + win32_error_text(GetLastError()));
  }
  std::wstring command_line = GetCommandLineW();
  // The new instance settles the browser arguments itself, as at any start:
  // inherited, they would count as a value the user set.
  std::wstring environment = child_environment_block();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &info)) {
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(widen(kRestartVariable).c_str(), nullptr);
    return fail(ErrorKind::kHost, fmt::format("CreateProcessW {}: {}", narrow(exe), win32_error_text(error)));
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  return {};
}

}  // namespace hx::update
