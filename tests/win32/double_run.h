#pragma once

// A run of a shell executable against the WebView2 runtime's stand-in
// (tests/webview2_double), registered per user the way an installed runtime
// is: the stand-in plays the given events once the page is navigated and
// records what the shell asked and answered, one line each.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hx::test {

// `dll` registered per user on the stable channel as the runtime's entry
// DLL, under the version folder `folder`, for the object's lifetime.
class RegisteredRuntime {
 public:
  RegisteredRuntime(const std::filesystem::path& folder, const std::filesystem::path& dll);
  ~RegisteredRuntime();
  RegisteredRuntime(const RegisteredRuntime&) = delete;
  RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;
};

struct DoubleRun {
  std::vector<std::string> seen;  // what the stand-in recorded
  std::string log;                // the main log
  std::string notifications;      // the notifications log
  std::string links;              // the link log
  std::string data_folder;        // the user data folder expected
  std::optional<DWORD> status;
};

struct DoubleRunOptions {
  // The executable; halvex.exe unless a test names its own build of the shell.
  std::filesystem::path exe;
  // Whether the record is complete (the test then closes the window); by
  // default once the events have been played.
  std::function<bool(const std::vector<std::string>& seen)> done;
  std::function<void(HWND window)> while_running;
  // Whether the test closes the window at the end; a test that quits the
  // shell some other way (the tray's menu) says no.
  bool close_at_end = true;
};

DoubleRun run_with_double(const std::vector<std::string>& events, DoubleRunOptions options);
DoubleRun run_with_double(const std::vector<std::string>& events,
                          const std::function<void(HWND window)>& while_running = nullptr,
                          bool close_at_end = true);

std::vector<std::string> lines(const std::string& text);

// Whether `seen` holds `line`.
bool has_line(const std::vector<std::string>& seen, const std::string& line);

}  // namespace hx::test
