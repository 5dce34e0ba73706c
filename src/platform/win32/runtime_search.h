#pragma once

// Where an installed WebView2 runtime is found, as far as it is portable:
// version numbers, the registry keys in the order they are tried, and the
// environment overrides. The registry and file reads live in
// runtime_search_win.cpp.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::win32 {

// "major.minor.build.patch", each part a decimal number.
struct BrowserVersion {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const BrowserVersion&) const = default;
};

std::optional<BrowserVersion> parse_browser_version(std::string_view text);
std::string version_text(const BrowserVersion& version);

// The oldest runtime that has every interface the shell relies on: the
// custom scheme registration of the shell's own content
// (ICoreWebView2EnvironmentOptions4, SDK 1.0.1587.40, which needs runtime
// 110.0.1587.40) is the newest of them; the later ones it uses where they
// exist (the permission arguments' SavesInProfile, the browser accelerator
// setting) are asked for by QueryInterface and may be missing.
inline constexpr BrowserVersion kMinimumBrowserVersion{{110, 0, 1587, 40}};

enum class ReleaseChannel { kStable, kBeta, kDev, kCanary };
enum class RegistryRoot { kCurrentUser, kLocalMachine };

// The update service's client key of a channel, "{F3017226-...}".
std::string_view channel_client_id(ReleaseChannel channel);
std::string_view channel_name(ReleaseChannel channel);

struct RuntimeKey {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  ReleaseChannel channel = ReleaseChannel::kStable;
  std::string path;  // below the root, "Software\Microsoft\EdgeUpdate\ClientState\{...}"
};

// The value under each key that names the runtime's folder.
inline constexpr std::string_view kRuntimeFolderValue = "EBWebView";

enum class ChannelOrder { kMostStableFirst, kLeastStableFirst };

// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: "1" searches from the least stable
// channel; anything else, or nothing, from the most stable.
ChannelOrder channel_order(std::optional<std::string_view> preference);

// Every key to try, in order: channel by channel, each per user before per
// machine.
std::vector<RuntimeKey> runtime_keys(ChannelOrder order);

// The version a runtime folder names: its last path part, as in
// "C:\...\EdgeWebView\Application\120.0.2210.91"; a trailing separator is
// allowed.
std::optional<BrowserVersion> folder_version(std::string_view folder);

// Where the entry DLL sits below a runtime folder (installed or fixed).
inline constexpr std::string_view kEntryDllRelative = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr std::string_view kEntryPointName = "CreateWebViewEnvironmentWithOptionsInternal";

// The runtime's environment variables.
inline constexpr const char* kBrowserFolderVariable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr const char* kUserDataFolderVariable = "WEBVIEW2_USER_DATA_FOLDER";
inline constexpr const char* kChannelPreferenceVariable = "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";
inline constexpr const char* kAdditionalArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The page's language for the browser's own texts.
inline constexpr std::string_view kBrowserLanguage = "ru";

}  // namespace hx::win32

// --- Windows only (runtime_search_win.cpp) ---

#include <expected>
#include <filesystem>

namespace hx::win32 {

struct FoundRuntime {
  std::filesystem::path folder;
  std::filesystem::path entry_dll;
  int runtime_type = 0;  // 0: installed; 1: a fixed-version copy named by the environment
  std::string described;  // for the log: where it was found and its version
};

// The runtime this process should use: the folder WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
// names, else the first registry key (in runtime_keys order) whose folder
// has a version of at least kMinimumBrowserVersion and holds the entry DLL.
// The error says, in Russian, what was found instead.
std::expected<FoundRuntime, std::string> find_runtime();

// WEBVIEW2_USER_DATA_FOLDER, else the local application data folder
// (LOCALAPPDATA, else the known folder) joined with the identifier and
// "WebView2".
std::expected<std::filesystem::path, std::string> user_data_folder(std::string_view identifier);

}  // namespace hx::win32
