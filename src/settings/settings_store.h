#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "host/host.h"
#include "core/json.h"

namespace hx {

class CommandTable;

struct DesktopSettings {
  bool start_minimized = false;
  Json settings = Json::object();
  Json volumes = Json::object();
  bool browser_import_done = false;
};

inline constexpr const char* kSettingsFileName = "desktop-settings.json";

// Nesting allowed in the file; the top-level value counts as one level.
inline constexpr int kMaxSettingsDepth = 127;

// The one process-wide lock around load-modify-save of the settings file.
std::mutex& settings_lock();

// <application data folder>/desktop-settings.json, or nothing.
std::optional<std::filesystem::path> settings_path(const Host& host);

// Never fails: a missing file gives the defaults silently; an unreadable,
// empty or damaged one gives the defaults with a "[settings] …" line on
// stderr, and a damaged one is first copied aside.
DesktopSettings load_settings(const std::filesystem::path& path);

// Writes atomically (temporary file, flush, rename over the target).
Status save_settings(const std::filesystem::path& path, const DesktopSettings& settings);

// The exact file format: two-space indent, sorted keys inside the page's
// objects, no trailing newline.
std::string serialize_settings(const DesktopSettings& settings);

// Parses by the reading rules, or answers the parser's error text, which
// names the line and column. The text must be valid UTF-8. The page's
// objects come back with their keys in byte order.
std::expected<DesktopSettings, std::string> parse_settings(std::string_view text);

// A copy of `value` whose objects, at every depth, list their keys in
// ascending byte order.
Json sorted_keys(const Json& value);

// Copies a damaged settings file to "<stem>.corrupt-<stamp>[-n].json" beside
// it and reports the outcome on stderr.
void set_aside_damaged(const std::filesystem::path& path);
// The same with the copy's time stamp (seconds since 1970) given.
void set_aside_damaged_at(const std::filesystem::path& path, std::uint64_t stamp);

// Removes what a save or a migration that was killed half-way left beside
// the settings file: ".desktop-settings.json.tmp-<pid>" and
// ".desktop-settings.json.migrate-<pid>". Start-up runs it before the
// migration; the single-instance guard means no other shell is writing then.
// Never fails.
void remove_leftover_temporaries(const std::filesystem::path& folder);

// Copies the legacy file over once, before the first read. Never fails.
void migrate_legacy_settings(const Host& host, const std::string& legacy_identifier);

// {path, settings, volumes, browser_import_done}: what the page is shown.
Json local_settings_view(const std::filesystem::path& path, const DesktopSettings& settings);

// The three steps of reset_desktop_settings; never fails, the report lists
// what did.
Json reset_desktop_settings(Host& host);

// get_local_settings, save_local_settings, reset_local_settings,
// get_start_minimized, set_start_minimized, reset_desktop_settings.
void add_settings_commands(CommandTable& table);

}  // namespace hx
