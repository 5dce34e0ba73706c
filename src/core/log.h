#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hx {

// Appends "[<ms>] <message>\n" to screen-capture.log, the shell's main log.
// Never fails and never throws; a line that cannot be written is dropped.
void log_line(std::string_view message) noexcept;

// The one way to report a failure that does not end the process: the main
// log and the standard error stream.
void report_error(std::string_view message) noexcept;

// permissions.log (seconds stamp), then "[permission] " + message to the main
// log whether or not the first write worked.
void log_permission_line(std::string_view message) noexcept;

// notifications.log and link-open.log, milliseconds stamps.
void log_notification_line(std::string_view message) noexcept;
void log_link_line(std::string_view message) noexcept;

// The folder the four logs live in, resolved anew for every open:
// LOCALAPPDATA (Windows) or XDG_STATE_HOME / ~/.local/state (Linux), else the
// system temporary folder, joined with the application identifier.
std::filesystem::path log_folder();

// Renders a path as the user's system spells it (backslashes on Windows).
std::string display_path(const std::filesystem::path& path);

}  // namespace hx
