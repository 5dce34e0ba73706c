#pragma once

// What the programs the shell starts (the browser for a link, the update's
// installer, the shell itself after an update) inherit of its environment.
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS is settled at start for the shell's
// own browser; every WebView2 program started from the shell would read it
// too (a browser that embeds WebView2, an installer's pages, the restarted
// shell, which would then take it for a value the user set). Windows only.

#include <optional>
#include <string>

namespace hx {

// The process environment as a block for CreateProcessW (with
// CREATE_UNICODE_ENVIRONMENT), without the shell's own variables.
std::wstring child_environment_block();

// While it lives, the shell's own variables are out of the process
// environment, for starts that cannot be given a block (ShellExecuteW).
// One at a time in the process; their values come back at the end.
class ChildEnvironment {
 public:
  ChildEnvironment();
  ~ChildEnvironment();
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

 private:
  std::optional<std::wstring> saved_;
};

// The value of one of the shell's own variables, read so that a start in
// progress on another thread (which has it out of the environment) is
// waited for.
std::optional<std::string> shell_variable(const char* name);

}  // namespace hx
