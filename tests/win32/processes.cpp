/*
 * Launches programs for the tests and watches them from outside through process handles, window
 * enumeration and log files. A Launched takes over the handles that start_process returns, and its
 * pid then selects the program's windows in top_windows. wait_for_window polls such a search while
 * checking that the process still runs. A launch that failed leaves a Launched without a process,
 * which counts as ended, so waits on it return at once.
 */
#include "processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/win_text.h"

namespace hx::test {

// The command is taken by value because CreateProcessW may write into the buffer it is given.
std::optional<PROCESS_INFORMATION> start_process(std::wstring command) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Wine answers ERROR_INTERNAL_ERROR when the new process dies before its
  // start-up is done, before any of its own code has run (it happened once
  // on a fresh CI machine, between two launches that went well). That is
  // the emulator's failure, not the program's, so such a start is tried
  // again; every other failure fails the test.
  constexpr int kTries = 3;
  // No end condition is needed: the third failure returns below, so there are at most two pauses.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return pi;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kTries) {
      ADD_FAILURE() << "CreateProcessW " << narrow(command) << ": " << win32_error_text(error) << " (attempt "
                    << attempt << ")";
      return std::nullopt;
    }
    std::fprintf(stderr, "[launch] %s died while starting (%s); starting it again\n", narrow(command).c_str(),
                 win32_error_text(error).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

Launched::Launched(const std::filesystem::path& exe) {
  // The quotes keep a path with spaces together, since no separate application name is passed.
  auto pi = start_process(L"\"" + exe.native() + L"\"");
  if (!pi) return;
  process_.reset(pi->hProcess);
  thread_.reset(pi->hThread);
  pid_ = pi->dwProcessId;
}

void Launched::terminate() const {
  TerminateProcess(process_.get(), 99);
  // TerminateProcess only starts the ending; the wait lets exit_code() find it done.
  WaitForSingleObject(process_.get(), 10000);
}

bool Launched::ended(DWORD wait_ms) const {
  return !process_ || WaitForSingleObject(process_.get(), wait_ms) == WAIT_OBJECT_0;
}

std::optional<DWORD> Launched::exit_code() const {
  DWORD status = 0;
  // Asked first because a running process would yield STILL_ACTIVE (259) as if it were its status.
  if (!ended(0) || !GetExitCodeProcess(process_.get(), &status)) return std::nullopt;
  return status;
}

std::wstring class_of(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring text_of(HWND w) {
  // One more for the terminating null, which the resize then drops: a title of 6 characters needs
  // 7 and ends as 6.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::vector<HWND> top_windows(DWORD pid, const std::wstring& class_name) {
  struct Search {
    DWORD pid;
    const std::wstring& name;
    std::vector<HWND> found;
  } search{pid, class_name, {}};
  EnumWindows(
      [](HWND w, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == s->pid && IsWindowVisible(w) && class_of(w) == s->name) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<HWND> wait_for_window(const Launched& process, const std::function<std::optional<HWND>()>& found,
                                    int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto w = found()) return w;
    // The wait of 100 ms is also the pause between two polls. After the end one last look is
    // taken, for a window that came up meanwhile.
    if (process.ended(100)) return found();
  }
  return std::nullopt;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as written; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace hx::test
