#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

// The user's roaming application data folder joined with `identifier`
// (Windows: FOLDERID_RoamingAppData; Linux: $XDG_CONFIG_HOME, else
// ~/.config), or the reason it cannot be named.
std::expected<std::filesystem::path, std::string> roaming_app_data_dir(std::string_view identifier);

// The folder earlier builds kept their settings in (Windows: %APPDATA%;
// Linux: $XDG_CONFIG_HOME, else ~/.config) joined with the legacy
// identifier; nothing when the variable it rests on is unset.
std::optional<std::filesystem::path> legacy_app_data_dir(std::string_view legacy_identifier);

// The value of an environment variable as UTF-8, nothing when unset or not
// valid Unicode.
std::optional<std::string> env_utf8(const char* name);

// Whether an environment variable is set at all, whatever its value
// (empty, or not valid Unicode).
bool env_present(const char* name);

// Sets (or, with nothing, removes) an environment variable of this process
// so that both the C runtime and the system see it.
std::expected<void, std::string> set_env_var(const std::string& name,
                                             const std::optional<std::string>& value);

// Converts a path to UTF-8 (the generic form is kept as the system spells
// it); nothing when it cannot be represented.
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path of the running executable.
std::filesystem::path current_executable();

}  // namespace hx
