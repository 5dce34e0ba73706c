/*
 * Saves the page's journal to a text file and opens the folder that holds it. Both commands get
 * their folder from diagnostics_folder(), which creates it on demand, and answer with a display
 * path. Failures travel back as text in the result. The table entries at the end read the
 * arguments first and return a body that does the work.
 */
#include "diagnostics/diagnostics.h"

#include <fmt/format.h>

#include <system_error>

#include "host/host.h"
#include "host/dispatcher.h"
#include "core/clock.h"
#include "core/file_handle.h"
#include "core/log.h"
#include "core/unicode_space.h"

namespace hx {

std::expected<std::filesystem::path, std::string> diagnostics_folder(Host& host) {
  auto base = host.app_data_dir();
  if (!base) return std::unexpected(fmt::format("нет каталога данных: {}", base.error()));
  std::filesystem::path folder = *base / "diagnostics";
  std::error_code ec;
  // A folder that already exists is no error; the error_code overload reports failure without
  // throwing.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  return folder;
}

CommandResult save_telemetry_log_at(Host& host, const std::string& content, std::int64_t unix_seconds) {
  // Both checks come before any file activity, so a rejected journal leaves
  // nothing behind, not even the folder.
  if (trim_unicode_white_space(content).empty()) return std::unexpected("журнал пуст");
  // Counts bytes, not characters, so Cyrillic text reaches the limit with about half as many
  // letters. Exactly kMaxJournalBytes is still accepted.
  if (content.size() > kMaxJournalBytes) return std::unexpected("журнал больше 2 МБ");

  auto folder = diagnostics_folder(host);
  if (!folder) return std::unexpected(folder.error());
  // The name has a resolution of one second, so a second save within the same second replaces the
  // first.
  const std::filesystem::path file = *folder / fmt::format("halvex-log-{}.txt", unix_seconds);

  {
    // The inner scope ends the handle's life before the path is logged and returned.
    auto out = detail::FileHandle::open(file, detail::OpenMode::kReplace);
    if (!out) return std::unexpected(out.error());
    // On failure the handle is given up before the remove, since Windows can refuse to delete an
    // open file. The remove's own error is ignored, and the caller gets the write error.
    if (auto written = out->write_all(content); !written) {
      *out = detail::FileHandle();
      std::error_code ec;
      std::filesystem::remove(file, ec);  // no half journal for support to puzzle over
      return std::unexpected(written.error());
    }
  }

  const std::string shown = display_path(file);
  log_line(fmt::format("diagnostics: журнал сохранён {}", shown));
  return Json(shown);
}

CommandResult save_telemetry_log(Host& host, const std::string& content) {
  return save_telemetry_log_at(host, content, detail::unix_time_s());
}

CommandResult open_diagnostics_folder(Host& host) {
  auto folder = diagnostics_folder(host);
  if (!folder) return std::unexpected(folder.error());
  if (auto opened = host.opener().open_path(*folder); !opened) {
    return std::unexpected(fmt::format("не удалось открыть папку: {}", opened.error()));
  }
  return Json(display_path(*folder));
}

void add_diagnostics_commands(CommandTable& table) {
  table.add({"save_telemetry_log", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               // A missing or unsuitable argument is refused here, before a body exists.
               auto content = ctx.args.string("content");
               if (!content) return std::unexpected(content.error());
               // The body captures the host's address and owns the text, with no reference to ctx,
               // so it does not depend on ctx still existing when it runs. The host must outlive
               // it.
               Host* host = &ctx.host;
               return CommandBody([host, text = std::move(*content)]() -> CommandResult {
                 return save_telemetry_log(*host, text);
               });
             }});
  table.add({"open_diagnostics_folder", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               Host* host = &ctx.host;
               return CommandBody([host]() -> CommandResult { return open_diagnostics_folder(*host); });
             }});
}

}  // namespace hx
