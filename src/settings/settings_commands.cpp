/*
 * Registers the commands through which the page reads, replaces and resets its settings and the
 * start-minimized flag. Handlers that take arguments check them first and return a body that does
 * the work; the others are wrapped by no_args. File access looks up the location and holds
 * settings_lock() around load and save. The page-settings commands return failures to the caller,
 * whereas the start-minimized ones fall back or write to the error stream.
 */
#include <fmt/format.h>

#include "host/dispatcher.h"
#include "core/log.h"
#include "settings/file_io.h"
#include "settings/settings_store.h"

namespace hx {

namespace {

constexpr std::string_view kNoLocation = "не удалось получить каталог конфигурации";

// Load, replace the page's objects, mark the import done, save; under the
// settings lock so no other load-modify-save interleaves.
CommandResult replace_page_settings(Host& host, Json settings, Json volumes) {
  auto path = settings_path(host);
  if (!path) return std::unexpected(std::string(kNoLocation));
  std::lock_guard lock(settings_lock());
  // Loaded although both page objects are replaced, because start_minimized lives in the same
  // record and has to survive.
  DesktopSettings record = load_settings(*path);
  record.settings = sorted_keys(settings);
  record.volumes = sorted_keys(volumes);
  record.browser_import_done = true;
  if (auto saved = save_settings(*path, record); !saved) return std::unexpected(saved.error());
  // Built from the record just saved, still under the lock, so the answer matches what was
  // written.
  return local_settings_view(*path, record);
}

CommandResult get_local_settings(Host& host) {
  auto path = settings_path(host);
  if (!path) return std::unexpected(std::string(kNoLocation));
  // Needed for a plain read too: load_settings may copy a damaged file aside, and a save must not
  // replace that file meanwhile.
  std::lock_guard lock(settings_lock());
  return local_settings_view(*path, load_settings(*path));
}

bool get_start_minimized(Host& host) {
  auto path = settings_path(host);
  std::lock_guard lock(settings_lock());
  // Without a location the answer is false rather than an error.
  return path ? load_settings(*path).start_minimized : false;
}

// Problems only reach the standard error stream; the page always gets its
// value back.
void set_start_minimized(Host& host, bool enabled) {
  std::lock_guard lock(settings_lock());
  auto path = settings_path(host);
  DesktopSettings record = path ? load_settings(*path) : DesktopSettings{};
  record.start_minimized = enabled;
  // Looked up again just before saving; this second result decides between reporting and writing.
  path = settings_path(host);
  if (!path) {
    write_stderr_line(fmt::format("[settings] {}", kNoLocation));
    return;
  }
  if (auto saved = save_settings(*path, record); !saved) {
    write_stderr_line(fmt::format("[settings] не удалось сохранить настройки: {}", saved.error()));
  }
}

}  // namespace

// Leaves out start_minimized, which the page gets through its own command.
Json local_settings_view(const std::filesystem::path& path, const DesktopSettings& settings) {
  Json view = Json::object();
  view["path"] = display_path(path);
  view["settings"] = sorted_keys(settings.settings);
  view["volumes"] = sorted_keys(settings.volumes);
  view["browser_import_done"] = settings.browser_import_done;
  return view;
}

void add_settings_commands(CommandTable& table) {
  table.add({"get_local_settings", RunsOn::kMain, {},
             no_args([](Host& host, const Config&) { return get_local_settings(host); })});

  table.add({"save_local_settings", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               // Both objects are checked before a body exists, so a bad argument means nothing is
               // loaded or saved.
               auto settings = ctx.args.object("settings");
               if (!settings) return std::unexpected(settings.error());
               auto volumes = ctx.args.object("volumes");
               if (!volumes) return std::unexpected(volumes.error());
               // The body takes the host's address and owns the two objects instead of referring
               // to ctx, so it does not depend on ctx when it runs. The host must outlive it.
               Host* host = &ctx.host;
               return CommandBody([host, s = std::move(*settings), v = std::move(*volumes)]() {
                 // The lambda is not mutable, so both objects are copied into the call and the
                 // captured ones stay intact.
                 return replace_page_settings(*host, s, v);
               });
             }});

  table.add({"reset_local_settings", RunsOn::kMain, {},
             no_args([](Host& host, const Config&) {
               // A reset is a save of two empty objects: start_minimized is kept and the import
               // stays marked as done.
               return replace_page_settings(host, Json::object(), Json::object());
             })});

  table.add({"get_start_minimized", RunsOn::kMain, {},
             no_args([](Host& host, const Config&) -> CommandResult {
               return Json(get_start_minimized(host));
             })});

  table.add({"set_start_minimized", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto enabled = ctx.args.boolean("enabled");
               if (!enabled) return std::unexpected(enabled.error());
               Host* host = &ctx.host;
               return CommandBody([host, on = *enabled]() -> CommandResult {
                 set_start_minimized(*host, on);
                 return Json(on);
               });
             }});

  table.add({"reset_desktop_settings", RunsOn::kMain, {},
             no_args([](Host& host, const Config&) -> CommandResult {
               // Goes further than reset_local_settings: it also clears start_minimized, autostart
               // and the push-to-talk combination.
               return reset_desktop_settings(host);
             })});
}

}  // namespace hx
