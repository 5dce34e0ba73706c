#pragma once

// Our own environment-options object (the SDK's helper class is not
// available to this build) and the start of environment creation through
// the runtime's DLL. Windows only.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "core/config.h"
#include "core/win_handle.h"
#include "platform/win32/runtime_search.h"
#include "platform/win32/webview2.h"

namespace hx::win32 {

// A URL scheme the runtime is told about before it starts.
struct CustomScheme {
  std::wstring name;
  bool secure = true;
  bool has_authority = true;
  std::vector<std::wstring> allowed_origins;  // pages that may request it
};

struct EnvironmentOptionValues {
  std::wstring additional_browser_arguments;
  std::wstring language;
  std::wstring target_compatible_browser_version;
  bool single_sign_on = false;
  std::vector<CustomScheme> custom_schemes;
};

// The options the shell creates its environment with: the browser arguments
// as WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS holds them once start-up has
// settled that variable, the shell's language, and the oldest runtime the
// shell accepts.
EnvironmentOptionValues shell_environment_options();
// The same, with the shell's own content scheme registered.
EnvironmentOptionValues shell_environment_options(const Config& config);

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values);

// Loads the runtime's entry DLL and asks it to create an environment;
// `done` is called later on this thread's message loop. The DLL stays
// loaded while the returned module lives, which must outlast every object
// the runtime hands out.
std::expected<ScopedModule, std::string> start_environment(
    const FoundRuntime& runtime, const std::filesystem::path& user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace hx::win32
