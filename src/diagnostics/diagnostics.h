#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/json.h"

namespace hx {

class CommandTable;
class Host;

// save_telemetry_log, open_diagnostics_folder.
void add_diagnostics_commands(CommandTable& table);

// The largest journal save_telemetry_log accepts, in bytes of UTF-8.
inline constexpr std::size_t kMaxJournalBytes = 2 * 1024 * 1024;

// The host's application data folder joined with "diagnostics", created
// with its parents: "нет каталога данных: {}" when the host cannot name its
// folder, the system's text when the folder cannot be made.
std::expected<std::filesystem::path, std::string> diagnostics_folder(Host& host);

// Saves the page's journal as halvex-log-<seconds>.txt in the diagnostics
// folder, replacing a file of that name; answers its display path.
CommandResult save_telemetry_log(Host& host, const std::string& content);
// The same at a given time (seconds since 1970), which names the file.
CommandResult save_telemetry_log_at(Host& host, const std::string& content, std::int64_t unix_seconds);

// Opens the diagnostics folder in the system's file manager; answers its
// display path.
CommandResult open_diagnostics_folder(Host& host);

}  // namespace hx
