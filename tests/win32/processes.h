#pragma once

// Starting halvex.exe from a test and finding its windows among the real
// ones, the way a user would see them.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/win_handle.h"

namespace hx::test {

// Starts `command` with this process's environment; fails the test on
// error. The caller owns the handles.
std::optional<PROCESS_INFORMATION> start_process(std::wstring command);

class Launched {
 public:
  // Starts `exe` with this process's environment; fails the test on error.
  explicit Launched(const std::filesystem::path& exe);
  DWORD pid() const { return pid_; }
  bool ended(DWORD wait_ms) const;
  // Ends the process at once (a test that failed half-way).
  void terminate() const;
  std::optional<DWORD> exit_code() const;

 private:
  UniqueHandle process_;
  UniqueHandle thread_;
  DWORD pid_ = 0;
};

std::wstring class_of(HWND w);
std::wstring text_of(HWND w);

// Visible top-level windows of `pid` with the window class `class_name`.
std::vector<HWND> top_windows(DWORD pid, const std::wstring& class_name);

// Waits up to `seconds` for `found` to answer something; stops early when
// the process ends.
std::optional<HWND> wait_for_window(const Launched& process, const std::function<std::optional<HWND>()>& found,
                                    int seconds);

std::string read_file(const std::filesystem::path& path);

}  // namespace hx::test
